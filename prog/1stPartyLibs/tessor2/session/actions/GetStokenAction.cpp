/*
 * Exchanges a login token for a short token: build() posts the token, and onDone() completes with
 * the short token as a string object or, when the answer is not OK, with the code alone.
 */
#include "tessor2/session/internal/actions/GetStokenAction.h"

#include "tessor2/session/TsSessionString.h"
#include "tessor2/session/internal/tsAnswer.h"

bool TsSession::GetStokenAction::build(const TsRequestArgs &args)
{
  const TsTokenArgs *a = std::get_if<TsTokenArgs>(&args);
  if (!a) return false;
  const std::string url = session_.stringParam(Tessor2SessionParam::SHORT_TOKEN_URL);
  TsHttp &http = session_.http();
  return startRequest([&](IHttpCallback *cb) { return http.post(url, {{"token", a->token}}, cb); });
}

void TsSession::GetStokenAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  std::string stoken;
  const Tessor2Result code = tsReadShortToken(tsAnswerText(body), stoken);
  if (code != Tessor2Result::OK)
  {
    complete(code);
    return;
  }
  complete(code, TsResultObject::owned(tsNewOrNull<TsSessionString>(stoken)));
}
