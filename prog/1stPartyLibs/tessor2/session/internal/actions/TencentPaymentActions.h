// The payment requests of accounts that came in through the Tencent client, at the addresses the
// Tencent login set (empty before one); both retry once at the failback address:
//   TencentBuyGoldAction:     POSTs "token" and "gold" (unsigned decimal) to the gold-purchase address
//                             (failback path "/purchase_gold.php"); answered by its status alone.
//   TencentPaymentConfAction: answers at once, without a request, with the session's cached rate when
//                             it is above 0; otherwise GETs the payment-configuration address
//                             (failback path "/payment_conf.php") and, with "OK", caches the answer's
//                             "itc_quints" (0 when missing, which is never answered from the cache).
//                             Its object is a pointer to a float held by the action.
#pragma once

#include "tessor2/session/internal/actions/AuthFailbackAction.h"

class TsSession::TencentBuyGoldAction final : public AuthFailbackAction
{
public:
  using AuthFailbackAction::AuthFailbackAction;

  // Takes TsGoldArgs.
  bool build(const TsRequestArgs &args) override;
};

class TsSession::TencentPaymentConfAction final : public AuthFailbackAction
{
public:
  using AuthFailbackAction::AuthFailbackAction;

  // Takes no arguments.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
};
