// TsSession::GetVersionAction: the package service's version text of a package.
//
// A GET of "proj" and, when not empty, "tag" to the game version address. A plain-text answer that
// begins with no status word is the version text, whole; "DONE" gives an empty text; both are handed
// out as a TsSessionString. Any other status word is the result, without an object.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

class TsSession::GetVersionAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsPackageArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
};
