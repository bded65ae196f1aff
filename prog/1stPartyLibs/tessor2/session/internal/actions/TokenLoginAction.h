// TsSession::TokenLoginAction: login by a stored login token.
//
// POSTs "token" to the token login address (failback path "/login_token.php"); the answer is a
// login answer. Accounts tagged "psnrestricted" are accepted.
#pragma once

#include "tessor2/session/internal/actions/CommonLoginAction.h"

class TsSession::TokenLoginAction final : public CommonLoginAction
{
public:
  TokenLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  // Takes TsTokenArgs.
  bool build(const TsRequestArgs &args) override;
};
