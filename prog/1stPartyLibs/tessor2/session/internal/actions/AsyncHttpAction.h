// TsSession::AsyncHttpAction: a request kind answered over HTTP.
//
// Each HTTP request the action starts reports through its own small callback object (a leg), which
// forwards to the action's IHttpCallback operations and counts the request as outstanding until its
// onFinish. The action finishes when the last outstanding request has finished, so a second request
// started from a report of the first (a failback retry, a next stage) keeps it alive, and nothing
// can report into an action that is already gone. A request that finishes without any answer or
// error still completes the action, with FAIL. A package-master fetch (TspmasterGetFile), which makes
// several requests of its own but reports like one, counts as one leg.
#pragma once

#include "tessor2/base/TsJson.h"
#include "tessor2/http/TsHttp.h"
#include "tessor2/http/TspmasterGetFile.h"
#include "tessor2/session/internal/actions/AsyncAction.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>

class TsSession::AsyncHttpAction : public AsyncAction, public IHttpCallback
{
public:
  AsyncHttpAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);
  ~AsyncHttpAction() override;

  // Stops every request in flight (each still reports, normally with libcurl's code 42); requests
  // started afterwards are stopped as soon as they exist.
  void cancel() override;

  // IHttpCallback, called on the request's worker thread.
  // The request always runs.
  bool onStart(const std::string &url) override;
  // A status-only answer: the "status" word is the result.
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
  // The transfer code translated to a result; the failure text names the HTTP status told before it
  // (onHttpStatus) for a code 22.
  void onError(const std::string &url, int code) override;
  // Kept for the onError that follows.
  void onHttpStatus(const std::string &url, int status) override;
  // Called before the request is counted as finished.
  void onFinish(const std::string &url) override;
  void onProgress(const std::string &url, int percent) override;
  bool onHeaders(const std::string &url, const std::map<std::string, std::string> &headers) override;

protected:
  // Makes one request reporting to the given callback; `none` when none was made.
  using MakeRequest = std::function<TsHttp::RequestId(IHttpCallback *callback)>;

  // Starts a request through make and counts it until its onFinish. False when make gave no request.
  bool startRequest(const MakeRequest &make);
  // Parses a JSON answer into json: true when its status is "OK"; otherwise completes with the
  // answer's code (tsReadJsonAnswer) and false.
  bool readOkAnswer(const std::vector<uint8_t> &body, TsJson &json);
  // Starts a POST of the url-encoded fields to url through startRequest.
  bool postForm(const std::string &url, const TsHttp::Fields &fields);
  // Starts the fetch with a GET of url and the fields, counted until its onFinish; cancel() cancels
  // the fetch (its request in flight and every later one). The fetch is the action's from here on:
  // once started it deletes itself after its onFinish; when it does not start it is deleted here and
  // the result is false.
  bool startFetch(TspmasterGetFile *fetch, const std::string &url, const TsHttp::Fields &fields);
  // cancel() was called.
  bool isCancelled();

private:
  class Leg;
  // A new leg counted as outstanding.
  Leg *addLeg();
  // A leg's onFinish: the last outstanding request finishes the action.
  void legFinished(Leg *leg);

  std::mutex mutex_; // guards the fields below
  std::list<std::unique_ptr<Leg>> legs_;
  int outstanding_ = 0;
  bool cancelled_ = false;
  int httpStatus_ = 0; // the final HTTP status told for the next onError; 0: none
};
