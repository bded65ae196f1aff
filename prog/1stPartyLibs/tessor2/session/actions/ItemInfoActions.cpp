/*
 * Looks up one store item or several by guid through the same /item_info.php page. Both actions
 * leave onDone() at once when readOkAnswer() returns false, because it has already completed them
 * with the answer's code. The action for several items keeps its guids from build() and hands them
 * to the result object with the answer.
 */
#include "tessor2/session/internal/actions/ItemInfoActions.h"

#include "tessor2/session/TsItemInfo.h"
#include "tessor2/session/TsItemsInfo.h"
#include "tessor2/session/internal/tsStoreAddress.h"

bool TsSession::ItemInfoAction::build(const TsRequestArgs &args)
{
  const TsItemArgs *a = std::get_if<TsItemArgs>(&args);
  if (!a) return false;
  TsHttp::Fields fields{{"guid", a->guid}};
  if (!a->token.empty()) fields["token"] = a->token;
  return postForm(tsStoreAddress(TsDeployRole::Api, "/item_info.php"), fields);
}

void TsSession::ItemInfoAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  if (!readOkAnswer(body, json)) return;
  const TsParserVal::Dict &items = json.result.findMember("items").getDict();
  // An OK answer without items counts as a failure, and this check keeps begin() below valid.
  if (items.empty())
  {
    complete(Tessor2Result::FAIL);
    return;
  }
  TsItemInfo *item = tsNewOrNull<TsItemInfo>();
  // The request named one guid, so only the first entry is read, key and value.
  if (item) item->readRecord(items.begin()->first, items.begin()->second);
  complete(Tessor2Result::OK, TsResultObject::owned(item));
}

bool TsSession::MultiItemInfoAction::build(const TsRequestArgs &args)
{
  const TsItemsArgs *a = std::get_if<TsItemsArgs>(&args);
  if (!a) return false;
  guids_ = a->guids;
  TsHttp::Fields fields{{"token", a->token}};
  TsHttp::addArrayField(fields, "guids", guids_);
  return postForm(tsStoreAddress(TsDeployRole::Api, "/item_info.php"), fields);
}

void TsSession::MultiItemInfoAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  if (!readOkAnswer(body, json)) return;
  complete(Tessor2Result::OK, TsResultObject::owned(tsNewOrNull<TsItemsInfo>(json.result, guids_)));
}
