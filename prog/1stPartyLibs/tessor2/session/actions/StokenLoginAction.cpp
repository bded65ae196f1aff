/*
 * Logs in by posting the caller's stoken to the address held in SHORT_TOKEN_LOGIN_URL; arguments
 * of another type make build() return false with nothing started.
 */
#include "tessor2/session/internal/actions/StokenLoginAction.h"

TsSession::StokenLoginAction::StokenLoginAction(TsSession &session, TsSessionKind kind,
                                                ITessor2SessionCB *callback)
    : CommonLoginAction(session, kind, callback, false)
{
}

bool TsSession::StokenLoginAction::build(const TsRequestArgs &args)
{
  const TsTokenArgs *a = std::get_if<TsTokenArgs>(&args);
  if (!a) return false;
  return post(session_.stringParam(Tessor2SessionParam::SHORT_TOKEN_LOGIN_URL), "/login_stoken.php",
              {{"stoken", a->token}});
}
