/*
 * Sends an HTTP request to its main address and, when the transfer fails, at most once more to the
 * session's failback address. post() and getUrl() store what onError() needs to send the request
 * again through the same send(). setFirstTimeouts() has to be called before post(), because the
 * first send already reads the timeouts.
 */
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
  return send(url, false);
}

bool TsSession::AuthFailbackAction::getUrl(const std::string &url, std::string failbackPath)
{
  failbackPath_ = std::move(failbackPath);
  get_ = true;
  return send(url, false);
}

void TsSession::AuthFailbackAction::setFirstTimeouts(int connectTimeout, int totalTimeout)
{
  connectTimeout_ = connectTimeout;
  totalTimeout_ = totalTimeout;
}

TsHttp::FilePart TsSession::AuthFailbackAction::textPart(std::string_view text)
{
  return {std::string(), TsHttp::Bytes(text.begin(), text.end())};
}

bool TsSession::AuthFailbackAction::send(const std::string &url, bool retry)
{
  TsHttp &http = session_.http();
  // The retry passes 0 for both, so limits set for the first try do not apply to it.
  const int connect = retry ? 0 : connectTimeout_;
  const int total = retry ? 0 : totalTimeout_;
  return startRequest(
      [&](IHttpCallback *cb)
      {
        if (get_) return http.getUrl(url, cb);
        return parts_.empty() ? http.postEx(url, fields_, connect, total, cb)
                              : http.postMultipart(url, parts_, cb);
      });
}

void TsSession::AuthFailbackAction::onError(const std::string &url, int code)
{
  // retried_ is tested last, so the one retry is marked as used only when every other condition
  // allows it.
  if (code == CURLE_ABORTED_BY_CALLBACK || !failbackAllowed_ || failbackPath_.empty() || isCancelled() ||
      retried_.exchange(true))
  {
    AsyncHttpAction::onError(url, code);
    return;
  }
  tsLog("Couldn't work with %s, doing failback call", failbackPath_.c_str());
  // send() counts its new leg before the failed one reports its finish, so the action does not
  // finish between the two.
  if (!send(session_.failbackUrl(failbackPath_), true)) complete(Tessor2Result::FAIL);
}
