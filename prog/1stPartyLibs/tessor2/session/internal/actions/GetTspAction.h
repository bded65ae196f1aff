// TsSession::GetTspAction: downloads the newest manifest of a package through the package master.
//
// The master at the manifest download address is asked with "proj", "tag" (sent empty for the
// untagged download) and "consist" = "1".
#pragma once

#include "tessor2/session/internal/actions/TspmasterAction.h"

class TsSession::GetTspAction final : public TspmasterAction
{
public:
  using TspmasterAction::TspmasterAction;

  // Takes TsPackageArgs.
  bool build(const TsRequestArgs &args) override;
};
