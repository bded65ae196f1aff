// TsItemsInfo: the information of several store items, built from an item-information answer and
// the guids that were asked for. Made with new, freed by release() only.
//
//   auto *items = new TsItemsInfo(json.result, {"A", "b"});
//   const ITessor2ItemInfoBase *a = items->find("A");   // null when the service did not list it
#pragma once

#include "tessor2/base/TsParserVal.h"
#include "tessor2/session/ITessor2Results.h"
#include "tessor2/session/TsItemInfo.h"

#include <map>
#include <set>
#include <string>

class TsItemsInfo final : public ITessor2ItemsInfo
{
public:
  // Each member of the answer's "items" object whose key equals a requested guid ignoring ASCII case
  // becomes that guid's entry, stored under the requested spelling; members are taken in ascending
  // key order, so a later match replaces an earlier one. Requested guids that nothing matches get no
  // entry; an answer without an "items" object gives an empty collection.
  TsItemsInfo(const TsParserVal &answer, const std::set<std::string> &guids);

  void release() override;
  const ITessor2ItemInfoBase *find(const char *guid) const override;
  int count() const override;
  const char *guidAt(int index) const override;

private:
  ~TsItemsInfo() = default;

  std::map<std::string, TsItemInfo> items_;
};
