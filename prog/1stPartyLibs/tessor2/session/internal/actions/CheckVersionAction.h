// TsSession::CheckVersionAction: whether the package service's version of a package differs from the
// installed one.
//
// A GET of "proj" and "tag" (sent empty for the untagged check) to the game version address. The
// plain-text answer is compared with the installed manifest's version, read when the answer arrives
// (tsCompareVersionAnswer). The result object is only a marker: non-null when the versions differ,
// null when they are equal; receivers test it and never release it.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

#include <string>

class TsSession::CheckVersionAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsPackageArgs with the installed manifest's path.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;

private:
  std::string tspPath_; // written by the build before the request starts
};
