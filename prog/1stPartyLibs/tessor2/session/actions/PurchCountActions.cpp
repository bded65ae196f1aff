/*
 * Asks /check_purchase.php for the user's purchases of one item or several. The single count is
 * delivered as a number cell, the several as one object built from the answer and the requested
 * guids. build() keeps guid_ or guids_ because onDone() needs them to pick out the entries.
 */
#include "tessor2/session/internal/actions/PurchCountActions.h"

#include "tessor2/session/TsItemPurchases.h"
#include "tessor2/session/internal/tsAnswer.h"
#include "tessor2/session/internal/tsGuid.h"
#include "tessor2/session/internal/tsStoreAddress.h"

#include <cstdint>

bool TsSession::PurchCountAction::build(const TsRequestArgs &args)
{
  const TsItemArgs *a = std::get_if<TsItemArgs>(&args);
  if (!a) return false;
  guid_ = a->guid;
  return postForm(tsStoreAddress(TsDeployRole::Purchase, "/check_purchase.php"),
                  {{"token", a->token}, {"guid", a->guid}});
}

void TsSession::PurchCountAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  const Tessor2Result code = tsReadJsonAnswer(tsAnswerText(body), json);
  int32_t count = 0;
  if (code == Tessor2Result::OK)
    for (const auto &[key, value] : json.result.findMember("items").getDict())
      if (tsGuidEquals(key, guid_))
      {
        // The unsigned steps keep the low 32 bits: a 64-bit value of 0x100000005 would give 5.
        count = int32_t(uint32_t(uint64_t(value.getInt())));
        break;
      }
  // A failed answer, or one without this guid, also carries a cell, holding 0; the code tells the
  // two apart.
  complete(code, TsResultObject::cell(count));
}

bool TsSession::MultiPurchCountAction::build(const TsRequestArgs &args)
{
  const TsItemsArgs *a = std::get_if<TsItemsArgs>(&args);
  if (!a) return false;
  guids_ = a->guids;
  TsHttp::Fields fields{{"token", a->token}};
  TsHttp::addArrayField(fields, "guids", guids_);
  return postForm(tsStoreAddress(TsDeployRole::Purchase, "/check_purchase.php"), fields);
}

void TsSession::MultiPurchCountAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  if (!readOkAnswer(body, json)) return;
  complete(Tessor2Result::OK, TsResultObject::owned(tsNewOrNull<TsItemPurchases>(json.result, guids_)));
}
