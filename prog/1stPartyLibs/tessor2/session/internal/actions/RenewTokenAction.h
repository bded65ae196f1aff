// TsSession::RenewTokenAction: renews the session's login token.
//
// POSTs the session's "token" to the token login address (failback path "/login_token.php"). An
// answer "OK" replaces the token with its "token" and the expiry with now + "token_exp"; the other
// login fields stay as they are.
#pragma once

#include "tessor2/session/internal/actions/AuthFailbackAction.h"

class TsSession::RenewTokenAction final : public AuthFailbackAction
{
public:
  using AuthFailbackAction::AuthFailbackAction;

  // Takes TsTokenArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
};
