// TsSession::TwoStepLoginAction: login by name and password with a two-step code.
//
// POSTs "login", "password", "2step" (the code) and, when the caller asks for it, "client" (the
// client id) to the login address (failback path "/login.php"). The pending two-step data are
// neither read nor cleared. Accounts tagged "psnrestricted" are refused.
#pragma once

#include "tessor2/session/internal/actions/CommonLoginAction.h"

class TsSession::TwoStepLoginAction final : public CommonLoginAction
{
public:
  TwoStepLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  // Takes TsLoginArgs with the code.
  bool build(const TsRequestArgs &args) override;
};
