// The item-information requests, both POSTed to the API host's "/item_info.php":
//   ItemInfoAction:      "guid" and, when logged in, "token". An answer "OK" gives a TsItemInfo made
//                        from the first member of "items" in key order, under that member's key
//                        (whatever was asked); an "items" without members is FAIL.
//   MultiItemInfoAction: "token" (also when empty) and "guids[0]", "guids[1]", ... in set order. An
//                        answer "OK" gives a TsItemsInfo of the requested guids.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

#include <set>
#include <string>

class TsSession::ItemInfoAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsItemArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
};

class TsSession::MultiItemInfoAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsItemsArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;

private:
  std::set<std::string> guids_; // written by the build before the request starts
};
