/*
 * Logs in again with an existing token and, on an OK answer, stores the new token and its expiry
 * in the session. After any other answer the session's token stays as it was.
 */
#include "tessor2/session/internal/actions/RenewTokenAction.h"

#include "tessor2/session/internal/tsAnswer.h"

bool TsSession::RenewTokenAction::build(const TsRequestArgs &args)
{
  const TsTokenArgs *a = std::get_if<TsTokenArgs>(&args);
  if (!a) return false;
  return post(session_.stringParam(Tessor2SessionParam::TOKEN_LOGIN_URL), "/login_token.php",
              {{"token", a->token}});
}

void TsSession::RenewTokenAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  const Tessor2Result code = tsReadJsonAnswer(tsAnswerText(body), json);
  if (code == Tessor2Result::OK)
    session_.setToken(json.result.findMember("token").toString(),
                      json.result.findMember("token_exp").getInt());
  complete(code);
}
