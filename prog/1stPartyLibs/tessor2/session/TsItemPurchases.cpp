/*
 * Matches the answer's keys to the requested guids once, in the constructor, and serves lookups
 * from the resulting map.
 */
#include "tessor2/session/TsItemPurchases.h"

#include "tessor2/session/internal/tsGuid.h"

TsItemPurchases::TsItemPurchases(const TsParserVal &answer, const std::set<std::string> &guids)
{
  // Seeded first, so count() and guidAt() also cover guids the answer lacks.
  for (const std::string &guid : guids) counts_.emplace(guid, 0);
  for (const auto &[key, value] : answer.findMember("items").getDict())
    for (const std::string &guid : guids)
      if (tsGuidEquals(key, guid)) counts_[guid] = int32_t(uint32_t(uint64_t(value.getInt())));
}

void TsItemPurchases::release()
{
  delete this;
}

int32_t TsItemPurchases::find(const char *guid) const
{
  if (!guid) return 0;
  // Exact match, unlike the constructor: with "Ab" requested, "ab" gives 0.
  auto it = counts_.find(guid);
  return it == counts_.end() ? 0 : it->second;
}

int TsItemPurchases::count() const
{
  return int(counts_.size());
}

const char *TsItemPurchases::guidAt(int index) const
{
  return tsGuidAt(counts_, index);
}
