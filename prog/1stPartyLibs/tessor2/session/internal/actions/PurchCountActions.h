// The purchase-count requests, both POSTed with the session's "token" to the purchase host's
// "/check_purchase.php":
//   PurchCountAction:      "guid". Its object is a pointer to a 32-bit count held by the action
//                          itself, so that answers of other requests (of this or another session)
//                          never change what a receiver reads: with "OK" the value of the first
//                          "items" member (in key order) whose key equals the guid ignoring ASCII
//                          case, cut to its low 32 bits, else 0; with any other status 0 as well.
//                          A transfer error gives no object.
//   MultiPurchCountAction: "guids[0]", "guids[1]", ... in set order. An answer "OK" gives a
//                          TsItemPurchases with every requested guid.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

#include <set>
#include <string>

class TsSession::PurchCountAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsItemArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;

private:
  std::string guid_; // written by the build before the request starts
};

class TsSession::MultiPurchCountAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsItemsArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;

private:
  std::set<std::string> guids_; // written by the build before the request starts
};
