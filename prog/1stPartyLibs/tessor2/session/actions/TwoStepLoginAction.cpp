/*
 * Logs in with name, password and second-step code in a single post to LOGIN_URL; the code travels
 * as the 2step field.
 */
#include "tessor2/session/internal/actions/TwoStepLoginAction.h"

#include "tessor2/base/tsClientId.h"

TsSession::TwoStepLoginAction::TwoStepLoginAction(TsSession &session, TsSessionKind kind,
                                                  ITessor2SessionCB *callback)
    : CommonLoginAction(session, kind, callback, true)
{
}

bool TsSession::TwoStepLoginAction::build(const TsRequestArgs &args)
{
  const TsLoginArgs *a = std::get_if<TsLoginArgs>(&args);
  if (!a) return false;
  TsHttp::Fields fields{{"login", a->login}, {"password", a->password}, {"2step", a->code}};
  // Without the caller's request the client field is left out altogether, not sent empty.
  if (a->sendClientId) fields["client"] = tsGetClientId();
  return post(session_.stringParam(Tessor2SessionParam::LOGIN_URL), "/login.php", std::move(fields));
}
