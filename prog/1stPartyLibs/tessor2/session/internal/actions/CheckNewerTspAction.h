// TsSession::CheckNewerTspAction: downloads a manifest newer than the installed one through the
// package master.
//
// The master at the newer-manifest address is asked with "proj", "tag" (always sent) and "ver", the
// installed manifest's version text (empty when there is no installed manifest).
#pragma once

#include "tessor2/session/internal/actions/TspmasterAction.h"

class TsSession::CheckNewerTspAction final : public TspmasterAction
{
public:
  using TspmasterAction::TspmasterAction;

  // Takes TsPackageArgs with the installed manifest's path.
  bool build(const TsRequestArgs &args) override;
};
