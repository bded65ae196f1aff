#include "tessor2/session/internal/actions/AuthFailbackAction.h"

#include "tessor2/base/tsLog.h"

#include <curl/curl.h>

TsSession::AuthFailbackAction::AuthFailbackAction(TsSession &session, TsSessionKind kind,
                                                  ITessor2SessionCB *callback)
    : AsyncHttpAction(session, kind, callback), failbackAllowed_(session.failbackEnabled())
{
}

bool TsSession::AuthFailbackAction::post(const std::string &url, std::string failbackPath,
                                         TsHttp::Fields fields, TsHttp::Parts parts)
{
  failbackPath_ = std::move(failbackPath);
  fields_ = std::move(fields);
  parts_ = std::move(parts);
  return send(url);
}

bool TsSession::AuthFailbackAction::send(const std::string &url)
{
  TsHttp &http = session_.http();
  return startRequest(
      [&](IHttpCallback *cb)
      { return parts_.empty() ? http.post(url, fields_, cb) : http.postMultipart(url, parts_, cb); });
}

void TsSession::AuthFailbackAction::onError(const std::string &url, int code)
{
  if (code == CURLE_ABORTED_BY_CALLBACK || !failbackAllowed_ || failbackPath_.empty() || isCancelled() ||
      retried_.exchange(true))
  {
    AsyncHttpAction::onError(url, code);
    return;
  }
  tsLog("Couldn't work with %s, doing failback call", failbackPath_.c_str());
  if (!send(session_.failbackUrl(failbackPath_))) complete(Tessor2Result::FAIL);
}
