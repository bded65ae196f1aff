// Requests that change the account, both POSTed to the API host and answered by their status alone:
//   PurchaseAction: "token", "guid" and "pay" (the word of the payment-method flag; no "pay" for a
//                   value that is not exactly one flag) to "/item_purchase.php";
//   ActivateAction: "token" and "code" (as given) to "/redeem_code.php".
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

class TsSession::PurchaseAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsItemArgs.
  bool build(const TsRequestArgs &args) override;
};

class TsSession::ActivateAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsActivateArgs.
  bool build(const TsRequestArgs &args) override;
};
