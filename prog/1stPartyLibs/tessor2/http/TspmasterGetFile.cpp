/*
 * Chains the HTTP requests of one fetch: the callbacks of each request decide whether to launch
 * the next one or to report to the user. request() asks the master, onMasterAnswer() launches the
 * mirror download, and onDone() checks its digest, going back to request() on a mismatch.
 * mirrorPhase_ tells the callbacks which of the two kinds is reporting. A request can still be
 * finishing on its worker thread while its successor runs, so the flags and counts they share are
 * kept under mutex_, and outstanding_ keeps the object alive until release() drops the last count.
 */
#include "tessor2/http/TspmasterGetFile.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"

namespace
{

// The %02x keeps leading zeros, so byte 0x0a gives "0a" and the 16 bytes give 32 digits. The empty
// string returned when hashing fails equals no 32-character digest, so onDone() treats it as a
// mismatch.
std::string md5Hex(const std::vector<uint8_t> &data)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr)) return std::string();
  std::string hex;
  for (unsigned i = 0; i < size; ++i)
  {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// A stopped request ends with 42 when progress() aborts it, or with 23 when a write function
// returns 0.
bool cancelCode(int code)
{
  return code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR;
}

} // namespace

const char *tspmasterErrorText(int code)
{
  switch (code)
  {
  case TSPMASTER_BAD_ANSWER:
    return "The package master's answer could not be used";
  case TSPMASTER_ATTEMPTS_USED_UP:
    return "No mirror delivered the file intact";
  default:
    return curl_easy_strerror(CURLcode(code));
  }
}

std::string tsHttpFailureText(int code, int httpStatus)
{
  if (code == CURLE_HTTP_RETURNED_ERROR && httpStatus > 0) return "HTTP status " + std::to_string(httpStatus);
  return tspmasterErrorText(code);
}

// The first request() must launch something: release(), which ends the fetch, is reached only from
// a launch or a request's onFinish.
TspmasterGetFile::TspmasterGetFile(unsigned maxAttempts, size_t maxFileBytes)
    : maxAttempts_(maxAttempts < 1 ? 1 : maxAttempts), maxFileBytes_(maxFileBytes)
{
}

bool TspmasterGetFile::get(const std::string &masterUrl, const TsHttp::Fields &params,
                           IHttpCallback *callback)
{
  return start(masterUrl, params, callback, false);
}

bool TspmasterGetFile::start(const std::string &masterUrl, const TsHttp::Fields &params,
                             IHttpCallback *callback, bool post)
{
  if (!callback)
  {
    tsLog("There is no reason to download a file without callback");
    return false;
  }
  if (user_)
  {
    tsLog("Already performing a request");
    return false;
  }
  user_ = callback;
  masterUrl_ = masterUrl;
  params_ = params;
  post_ = post;
  // The object may already be deleted when this returns, so no member may be touched after it.
  request();
  return true;
}

bool TspmasterGetFile::cancel()
{
  // The flag is set before the id is read, while launch() stores the id before it reads the flag.
  // Whichever way the two threads interleave, one of them sees the other's write and cancels the
  // new request.
  cancelled_ = true;
  return TsHttp::instance().cancel(current_.load());
}

void TspmasterGetFile::launch(bool mirror, const TsHttp::Fields &params)
{
  unsigned launch;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // One count for the request's onFinish, one for this launch: a request that cannot start
    // reports (and may end the fetch) before its factory returns, and this object must outlive
    // that.
    outstanding_ += 2;
    refused_ = false;
    ++launching_;
    // If launch 2, a mirror download, fails at once, its onError begins launch 3, which stores its
    // id first; launch 2 then finds 2 != 3 and leaves that id alone.
    launch = ++launchCount_;
  }
  TsHttp &http = TsHttp::instance();
  TsHttp::RequestId r;
  if (mirror)
    r = http.getUrl(mirrorUrl_, this, maxFileBytes_);
  else if (post_)
    r = http.post(masterUrl_, params, this, TSPMASTER_MAX_ANSWER_BYTES);
  else
    r = http.get(masterUrl_, params, this, TSPMASTER_MAX_ANSWER_BYTES);
  {
    std::lock_guard<std::mutex> g(mutex_);
    // A request that failed at once may have started a newer one meanwhile.
    if (launch == launchCount_) current_ = r;
  }
  // A cancel() that came between two requests also stops the new one.
  if (cancelled_) http.cancel(r);
  {
    // The new request waits in onStart until this point, so it reports with current_ set.
    std::lock_guard<std::mutex> g(mutex_);
    --launching_;
    launched_.notify_all();
  }
  release();
}

void TspmasterGetFile::request()
{
  // With a limit of 5, the fifth call still asks the master and the sixth reports 95. A mirror
  // download spends no attempt of its own.
  if (++attempts_ > maxAttempts_)
  {
    current_ = TsHttp::RequestId::none;
    reportError(masterUrl_, TSPMASTER_ATTEMPTS_USED_UP);
    return;
  }
  // Empty on the first attempt, later the mirror that just failed. The set holds a repeated mirror
  // once and sorts them: after b and then a failed, ignore[0] is a and ignore[1] is b.
  if (!mirrorUrl_.empty()) triedMirrors_.insert(mirrorUrl_);
  TsHttp::Fields params = params_;
  int index = 0;
  for (const std::string &mirror : triedMirrors_)
  {
    char name[32];
    std::snprintf(name, sizeof(name), "ignore[%d]", index++);
    params[name] = mirror;
  }
  mirrorPhase_ = false;
  launch(false, params);
}

void TspmasterGetFile::onMasterAnswer(const std::vector<uint8_t> &body)
{
  std::vector<std::string> lines =
      tsSplit(std::string_view(reinterpret_cast<const char *>(body.data()), body.size()), '\n');
  if (lines.size() >= 2)
  {
    expectedDigest_ = lines[0];
    mirrorUrl_ = lines[1];
  }
  // Only the length is checked here. The later comparison is exact, so upper-case digits would
  // pass this test and then never match.
  if (expectedDigest_.size() == 32 && !mirrorUrl_.empty())
  {
    mirrorPhase_ = true;
    launch(true, TsHttp::Fields());
  }
  else
    reportError(masterUrl_, TSPMASTER_BAD_ANSWER);
}

void TspmasterGetFile::reportError(const std::string &url, int code)
{
  const int status = httpStatus_.exchange(0);
  if (code == CURLE_HTTP_RETURNED_ERROR && status > 0) user_->onHttpStatus(url, status);
  user_->onError(url, code);
  std::lock_guard<std::mutex> g(mutex_);
  finalUrl_ = url;
  finished_ = true;
}

bool TspmasterGetFile::onStart(const std::string &url)
{
  {
    std::unique_lock<std::mutex> g(mutex_);
    // Launches can be nested, so the wait is for all of them to end, not just the one that made
    // this request.
    launched_.wait(g, [this] { return launching_ == 0; });
  }
  if (user_->onStart(url)) return true;
  // The refused request reports nothing; onFinish turns that into the fetch's final report.
  std::lock_guard<std::mutex> g(mutex_);
  refused_ = true;
  return false;
}

bool TspmasterGetFile::onHeaders(const std::string &, const TsHttp::Headers &headers)
{
  // Held back until the digest matches, so the user never sees headers of a mirror whose file is
  // rejected.
  if (mirrorPhase_) headers_ = headers;
  return true;
}

void TspmasterGetFile::onProgress(const std::string &url, int percent)
{
  if (mirrorPhase_) user_->onProgress(url, percent);
}

void TspmasterGetFile::onDone(const std::string &url, const std::vector<uint8_t> &body)
{
  current_ = TsHttp::RequestId::none; // its transfer is over; a next request replaces it
  if (!mirrorPhase_)
  {
    onMasterAnswer(body);
    return;
  }
  const std::string digest = md5Hex(body);
  if (digest == expectedDigest_)
  {
    if (user_->onHeaders(mirrorUrl_, headers_)) user_->onDone(mirrorUrl_, body);
    std::lock_guard<std::mutex> g(mutex_);
    finalUrl_ = mirrorUrl_;
    finished_ = true;
    return;
  }
  tsLog("%s hash %s not match hash %s", mirrorUrl_.c_str(), digest.c_str(), expectedDigest_.c_str());
  if (cancelled_)
    reportError(url, CURLE_ABORTED_BY_CALLBACK);
  else
    request();
}

void TspmasterGetFile::onHttpStatus(const std::string &, int status)
{
  httpStatus_ = status;
}

void TspmasterGetFile::onError(const std::string &url, int code)
{
  current_ = TsHttp::RequestId::none;
  // Only mirror failures are retried; a failed master request ends the fetch.
  if (mirrorPhase_ && !cancelCode(code))
  {
    // A mirror's failure is retried; the final report is of the attempts.
    httpStatus_ = 0;
    tsLog("An error %d occured (%s), retrying", code, curl_easy_strerror(CURLcode(code)));
    if (cancelled_)
      reportError(url, CURLE_ABORTED_BY_CALLBACK);
    else
      request();
    return;
  }
  if (mirrorPhase_) tsLog("This tspmaster request was terminated, we'll not retry it anymore");
  reportError(url, code);
}

void TspmasterGetFile::onFinish(const std::string &url)
{
  bool reportRefusal = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // A request the user refused in onStart ended without a result: that ends the fetch.
    if (refused_ && !finished_)
    {
      refused_ = false;
      reportRefusal = true;
    }
  }
  if (reportRefusal)
  {
    current_ = TsHttp::RequestId::none;
    reportError(url, CURLE_ABORTED_BY_CALLBACK);
  }
  release();
}

void TspmasterGetFile::release()
{
  bool last;
  std::string finalUrl;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // A successor is launched before its predecessor's onFinish, so the count stays above 0
    // between requests. Master launched: 2, launch returns: 1, mirror launched from onDone: 3,
    // launch returns: 2, master's onFinish: 1, mirror's onFinish: 0.
    --outstanding_;
    last = finished_ && outstanding_ == 0;
    finalUrl = finalUrl_;
  }
  if (!last) return;
  // Reached with mutex_ unlocked, as a mutex must not be destroyed while held.
  current_ = TsHttp::RequestId::none;
  user_->onFinish(finalUrl);
  delete this;
}
