// TsSession::LoginAction: login by name and password.
//
// POSTs "login", "password", "v" = "2" and, when the caller asks for it, "client" (the client id) to
// the login address (failback path "/login.php"). Starting it ends a pending two-step login; an
// answer "2STEP" naming both "userId" and "requestId" makes one pending again, which
// getTwoStepCode needs. Accounts tagged "psnrestricted" are refused.
#pragma once

#include "tessor2/session/internal/actions/CommonLoginAction.h"

class TsSession::LoginAction final : public CommonLoginAction
{
public:
  LoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  // Takes TsLoginArgs.
  bool build(const TsRequestArgs &args) override;
  // Logs the answer's "userId" and "requestId", keeps them for a two-step login when the answer asks
  // for a code, then reads it as every login answer.
  Tessor2Result readLoginAnswer(std::string_view body) override;
};
