// TsSession::GetStokenAction: asks for a short token of the logged-in user.
//
// POSTs the session's "token" to the short token address. An answer "OK" with a non-empty "stoken"
// hands that short token out as a TsSessionString (the session does not keep it); without one the
// result is FAIL.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

class TsSession::GetStokenAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsTokenArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
};
