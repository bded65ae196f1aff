// TsSession::BasicUserinfoAction: the user information, answered locally from the login state
// (both the basic and the full user-information kinds).
//
// The build completes at once on the caller's thread with a new TsBasicUserInfo (OK with no object
// when it cannot be allocated) and finishes the action before it returns.
#pragma once

#include "tessor2/session/internal/actions/AsyncAction.h"

class TsSession::BasicUserinfoAction final : public AsyncAction
{
public:
  using AsyncAction::AsyncAction;

  // Takes no arguments.
  bool build(const TsRequestArgs &args) override;
};
