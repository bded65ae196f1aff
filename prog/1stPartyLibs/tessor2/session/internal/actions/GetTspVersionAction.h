// TsSession::GetTspVersionAction: the installed manifest's version text, answered locally.
//
// The build reads the manifest's "tsp" "version" and completes at once on the caller's thread: a
// TsBinary of the text's bytes (no terminating zero), or NOT_FOUND without an object when the text
// is empty (no such member, an unreadable manifest).
#pragma once

#include "tessor2/session/internal/actions/AsyncAction.h"

class TsSession::GetTspVersionAction final : public AsyncAction
{
public:
  using AsyncAction::AsyncAction;

  // Takes TsPackageArgs with the installed manifest's path.
  bool build(const TsRequestArgs &args) override;
};
