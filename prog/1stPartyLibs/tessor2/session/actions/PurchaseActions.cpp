/*
 * Posts the purchase of an item by guid and the redemption of a code, each with the user's token,
 * to the store's Api address.
 */
#include "tessor2/session/internal/actions/PurchaseActions.h"

#include "tessor2/session/internal/tsPayMethods.h"
#include "tessor2/session/internal/tsStoreAddress.h"

bool TsSession::PurchaseAction::build(const TsRequestArgs &args)
{
  const TsItemArgs *a = std::get_if<TsItemArgs>(&args);
  if (!a) return false;
  TsHttp::Fields fields{{"token", a->token}, {"guid", a->guid}};
  // A payment method without a word gives null, and the "pay" field is then left out.
  if (const char *pay = tsPayMethodWord(a->payMethod)) fields["pay"] = pay;
  return postForm(tsStoreAddress(TsDeployRole::Api, "/item_purchase.php"), fields);
}

bool TsSession::ActivateAction::build(const TsRequestArgs &args)
{
  const TsActivateArgs *a = std::get_if<TsActivateArgs>(&args);
  if (!a) return false;
  return postForm(tsStoreAddress(TsDeployRole::Api, "/redeem_code.php"),
                  {{"token", a->token}, {"code", a->code}});
}
