#include "tessor2/session/internal/actions/AsyncHttpAction.h"

#include "tessor2/base/TsJson.h"
#include "tessor2/session/internal/tsAnswer.h"

#include <utility>

// One request's callback. The leg lives as long as the action; request names the request while it
// may still be cancelled (started and not finished), under the action's mutex.
class TsSession::AsyncHttpAction::Leg final : public IHttpCallback
{
public:
  explicit Leg(AsyncHttpAction &action) : action_(action) {}

  bool onStart(const std::string &url) override { return action_.onStart(url); }
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override
  {
    action_.onDone(url, body);
  }
  void onError(const std::string &url, int code) override { action_.onError(url, code); }
  void onHttpStatus(const std::string &url, int status) override { action_.onHttpStatus(url, status); }
  void onFinish(const std::string &url) override
  {
    action_.onFinish(url);
    action_.legFinished(this);
  }
  void onProgress(const std::string &url, int percent) override { action_.onProgress(url, percent); }
  bool onHeaders(const std::string &url, const std::map<std::string, std::string> &headers) override
  {
    return action_.onHeaders(url, headers);
  }

  TsHttp::RequestId request = TsHttp::RequestId::none;
  // A fetch carrying several requests; it is alive until the leg has finished.
  TspmasterGetFile *fetch = nullptr;
  bool finished = false;

private:
  AsyncHttpAction &action_;
};

TsSession::AsyncHttpAction::AsyncHttpAction(TsSession &session, TsSessionKind kind,
                                            ITessor2SessionCB *callback)
    : AsyncAction(session, kind, callback)
{
}

TsSession::AsyncHttpAction::~AsyncHttpAction() = default;

void TsSession::AsyncHttpAction::cancel()
{
  std::lock_guard<std::mutex> g(mutex_);
  cancelled_ = true;
  for (const std::unique_ptr<Leg> &leg : legs_)
  {
    if (leg->finished) continue;
    if (leg->fetch)
      leg->fetch->cancel();
    else
      session_.http().cancel(leg->request);
  }
}

bool TsSession::AsyncHttpAction::isCancelled()
{
  std::lock_guard<std::mutex> g(mutex_);
  return cancelled_;
}

TsSession::AsyncHttpAction::Leg *TsSession::AsyncHttpAction::addLeg()
{
  std::lock_guard<std::mutex> g(mutex_);
  legs_.push_back(std::make_unique<Leg>(*this));
  // Counted before the request exists: it may finish before its start returns (at once, on this
  // thread, when its thread cannot start).
  ++outstanding_;
  return legs_.back().get();
}

bool TsSession::AsyncHttpAction::startRequest(const MakeRequest &make)
{
  Leg *leg = addLeg();
  const TsHttp::RequestId request = make(leg);
  std::lock_guard<std::mutex> g(mutex_);
  if (request == TsHttp::RequestId::none)
  {
    leg->finished = true;
    --outstanding_;
    return false;
  }
  if (!leg->finished)
  {
    leg->request = request;
    if (cancelled_) session_.http().cancel(request);
  }
  return true;
}

bool TsSession::AsyncHttpAction::readOkAnswer(const std::vector<uint8_t> &body, TsJson &json)
{
  const Tessor2Result code = tsReadJsonAnswer(tsAnswerText(body), json);
  if (code == Tessor2Result::OK) return true;
  complete(code);
  return false;
}

bool TsSession::AsyncHttpAction::postForm(const std::string &url, const TsHttp::Fields &fields)
{
  TsHttp &http = session_.http();
  return startRequest([&](IHttpCallback *cb) { return http.post(url, fields, cb); });
}

bool TsSession::AsyncHttpAction::startFetch(TspmasterGetFile *fetch, const std::string &url,
                                            const TsHttp::Fields &fields)
{
  Leg *leg = addLeg();
  {
    // Known to cancel() before it starts: a cancel from now on stops it, even before its first
    // request exists.
    std::lock_guard<std::mutex> g(mutex_);
    leg->fetch = fetch;
    if (cancelled_) fetch->cancel();
  }
  // A started fetch may finish, and delete itself, before get() returns.
  if (fetch->get(url, fields, leg)) return true;
  {
    std::lock_guard<std::mutex> g(mutex_);
    leg->fetch = nullptr;
    leg->finished = true;
    --outstanding_;
  }
  delete fetch;
  return false;
}

void TsSession::AsyncHttpAction::legFinished(Leg *leg)
{
  {
    std::lock_guard<std::mutex> g(mutex_);
    leg->finished = true;
    leg->request = TsHttp::RequestId::none;
    // The fetch deletes itself as soon as this report returns.
    leg->fetch = nullptr;
    if (--outstanding_ > 0) return;
  }
  // A request that ended without onDone or onError (never started, refused) still gives its caller
  // a result; after a completion this does nothing.
  complete(Tessor2Result::FAIL);
  finish();
}

bool TsSession::AsyncHttpAction::onStart(const std::string &)
{
  return true;
}

void TsSession::AsyncHttpAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  complete(tsReadJsonAnswer(tsAnswerText(body), json));
}

void TsSession::AsyncHttpAction::onHttpStatus(const std::string &, int status)
{
  std::lock_guard<std::mutex> g(mutex_);
  httpStatus_ = status;
}

void TsSession::AsyncHttpAction::onError(const std::string &, int code)
{
  int status;
  {
    std::lock_guard<std::mutex> g(mutex_);
    status = std::exchange(httpStatus_, 0);
  }
  complete(tsResultFromTransferCode(code), {}, tsHttpFailureText(code, status));
}

void TsSession::AsyncHttpAction::onFinish(const std::string &) {}

void TsSession::AsyncHttpAction::onProgress(const std::string &, int) {}

bool TsSession::AsyncHttpAction::onHeaders(const std::string &, const std::map<std::string, std::string> &)
{
  return true;
}
