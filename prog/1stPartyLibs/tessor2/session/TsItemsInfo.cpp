/*
 * Builds one item per matched guid in the constructor; lookups then read the finished map.
 */
#include "tessor2/session/TsItemsInfo.h"

#include "tessor2/session/internal/tsGuid.h"

TsItemsInfo::TsItemsInfo(const TsParserVal &answer, const std::set<std::string> &guids)
{
  for (const auto &[key, record] : answer.findMember("items").getDict())
    for (const std::string &guid : guids)
      if (tsGuidEquals(key, guid))
      {
        TsItemInfo item;
        item.readRecord(guid, record);
        // Assigning, not emplacing, is what lets a later match win.
        items_.insert_or_assign(guid, std::move(item));
      }
}

void TsItemsInfo::release()
{
  delete this;
}

// The result points into the map, so it must not be used after release(). The lookup is
// case-sensitive.
const ITessor2ItemInfoBase *TsItemsInfo::find(const char *guid) const
{
  if (!guid) return nullptr;
  auto it = items_.find(guid);
  return it == items_.end() ? nullptr : &it->second;
}

int TsItemsInfo::count() const
{
  return int(items_.size());
}

const char *TsItemsInfo::guidAt(int index) const
{
  return tsGuidAt(items_, index);
}
