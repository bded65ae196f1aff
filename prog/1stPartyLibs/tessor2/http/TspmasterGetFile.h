// TspmasterGetFile: fetches one file through the package-master service.
//
// The master is asked (GET or POST with the caller's parameters) and answers two lines: the file's
// MD5 (32 lower-case hex digits) and a mirror URL. The mirror's file is downloaded and its MD5
// compared; a failing mirror or a mismatch leads to asking the master again, naming every mirror
// tried so far in "ignore[N]" parameters, up to the attempt limit. To its user the whole exchange
// looks like one HTTP request: onStart before each request it makes, onProgress during mirror
// downloads, then exactly one final report (onHeaders + onDone with the mirror's answer, or onError)
// and onFinish, after which the object deletes itself.
//
//   auto *f = new TspmasterGetFile(5);
//   if (!f->get(masterUrl, params, &cb)) delete f;   // otherwise it deletes itself after onFinish
//
// When a request's thread cannot be started, the user may hear the final report (and the object
// be gone) before get() or start() returns.
//
// Codes added to the HTTP client's: 94 the master's answer is unusable, 95 attempts used up.
#pragma once

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "tessor2/http/TsHttp.h"

constexpr int TSPMASTER_BAD_ANSWER = 94;
constexpr int TSPMASTER_ATTEMPTS_USED_UP = 95;

// What a failed fetch or HTTP request went through, in words for people: the two codes above, else
// libcurl's text of its code ("Couldn't connect to server"). Never null; the text is constant.
const char *tspmasterErrorText(int code);

// The same with the final HTTP status a code 22 came with (IHttpCallback::onHttpStatus; 0 or less:
// none): "HTTP status 500" instead of libcurl's text, which does not name it.
std::string tsHttpFailureText(int code, int httpStatus);

// The largest answer of the master taken (it holds two short lines); a larger one is refused.
constexpr size_t TSPMASTER_MAX_ANSWER_BYTES = size_t(64) << 10;

class TspmasterGetFile : public IHttpCallback
{
public:
  // maxAttempts below 1 counts as 1. maxFileBytes caps the file a mirror sends (0: no cap): a larger
  // one is refused as it arrives, a failed mirror download like any other.
  explicit TspmasterGetFile(unsigned maxAttempts, size_t maxFileBytes = 0);
  // For an object whose start() failed; a started fetch deletes itself after its onFinish.
  ~TspmasterGetFile() override = default;

  bool onStart(const std::string &url) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
  void onError(const std::string &url, int code) override;
  // Kept for the final report: the user hears of the status of a master request that ends the fetch.
  void onHttpStatus(const std::string &url, int status) override;
  void onFinish(const std::string &url) override;
  void onProgress(const std::string &url, int percent) override;
  bool onHeaders(const std::string &url, const TsHttp::Headers &headers) override;

  // start() with a GET master request.
  bool get(const std::string &masterUrl, const TsHttp::Fields &params, IHttpCallback *callback);
  // Starts the fetch. False (logged) without a callback or when this object already fetches; the
  // object then stays the caller's to delete. True once the fetch is under way: its final report
  // and the object's deletion follow (they may already have happened).
  bool start(const std::string &masterUrl, const TsHttp::Fields &params, IHttpCallback *callback, bool post);
  // Cancels the request now in flight and keeps the fetch from starting another one; the user
  // then gets onError (42 or 23) and onFinish. False when no request was cancelled.
  bool cancel();
  // The request now in flight, `none` between requests and after the end.
  TsHttp::RequestId currentRequest() const { return current_.load(); }

protected:
  // One attempt: a new master request, or onError 95 when the attempts are used up.
  virtual void request();
  // Handles the master's body: starts the mirror download or reports 94.
  virtual void onMasterAnswer(const std::vector<uint8_t> &body);

private:
  // The final report of an error to the user.
  void reportError(const std::string &url, int code);
  // Starts the master request (mirror false) or the mirror download; counted as outstanding. May
  // delete the object (when the request ended before it returned): nothing may follow the call.
  void launch(bool mirror, const TsHttp::Fields &params);
  // Drops one outstanding count. The last one after the final report ends the fetch: the user's
  // onFinish, then the object deletes itself.
  void release();

  IHttpCallback *user_ = nullptr;
  std::atomic<TsHttp::RequestId> current_{TsHttp::RequestId::none};
  bool post_ = true;
  std::string masterUrl_;
  TsHttp::Fields params_;
  TsHttp::Headers headers_;
  unsigned maxAttempts_;
  size_t maxFileBytes_;
  unsigned attempts_ = 0;
  bool mirrorPhase_ = false;
  std::string mirrorUrl_;
  std::string expectedDigest_;
  std::set<std::string> triedMirrors_;

  // Guards what the ending thread of an earlier request and the thread of the current one share.
  std::mutex mutex_;
  bool finished_ = false;    // the final report has been made
  int outstanding_ = 0;      // requests started whose onFinish has not come yet, and launches running
  bool refused_ = false;     // the user answered onStart with false for the current request
  std::string finalUrl_;     // URL of the final report, given to the user's onFinish
  int launching_ = 0;        // launches running (nested when a request fails before its factory returns)
  unsigned launchCount_ = 0; // launches begun; only the newest stores its request as the current one
  std::condition_variable launched_;
  std::atomic<bool> cancelled_{false};
  // The final HTTP status of the request that is reporting its error (its worker thread); 0: none.
  std::atomic<int> httpStatus_{0};
};
