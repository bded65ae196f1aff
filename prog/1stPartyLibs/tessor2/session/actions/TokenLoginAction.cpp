/*
 * Logs in by posting a token the caller already has to the address in TOKEN_LOGIN_URL, which a
 * Tencent login points at the server it was given.
 */
#include "tessor2/session/internal/actions/TokenLoginAction.h"

TsSession::TokenLoginAction::TokenLoginAction(TsSession &session, TsSessionKind kind,
                                              ITessor2SessionCB *callback)
    : CommonLoginAction(session, kind, callback, false)
{
}

bool TsSession::TokenLoginAction::build(const TsRequestArgs &args)
{
  const TsTokenArgs *a = std::get_if<TsTokenArgs>(&args);
  if (!a) return false;
  return post(session_.stringParam(Tessor2SessionParam::TOKEN_LOGIN_URL), "/login_token.php",
              {{"token", a->token}});
}
