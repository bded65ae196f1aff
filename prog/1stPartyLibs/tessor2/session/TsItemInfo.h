// TsItemInfo: the information of one store item, read from one member of the "items" object of an
// item-information answer. Handed out alone (freed by release()) or held inside a TsItemsInfo.
//
//   TsItemInfo *item = new TsItemInfo();
//   item->readRecord(key, member);          // "title", "url", "short_desc", "price", "multi_purch"
#pragma once

#include "tessor2/base/TsParserVal.h"
#include "tessor2/session/ITessor2Results.h"

#include <cstdint>
#include <string>
#include <string_view>

class TsItemInfo final : public ITessor2ItemInfo
{
public:
  // Empty texts, price 0, flags 0.
  TsItemInfo() = default;
  ~TsItemInfo() = default;

  // Fills the item from one answer record under the given guid: the texts from "title", "url" and
  // "short_desc" (a missing member reads as "", a number as its decimal text), the price from
  // "price" (a number or a numeric string; 0.01 or less, and anything unreadable, is 0), and
  // TESSOR2_ITEM_MULTI_PURCHASE when "multi_purch" is the JSON value true (1 or "true" are not).
  // Always true.
  bool readRecord(std::string_view guid, const TsParserVal &record);

  const char *getGuid() const override;
  const char *getTitle() const override;
  const char *getUrl() const override;
  const char *getShortDesc() const override;
  float getPrice() const override;
  uint32_t getFlags() const override;
  void release() override;

private:
  std::string guid_;
  std::string title_;
  std::string url_;
  std::string shortDesc_;
  float price_ = 0;
  uint32_t flags_ = 0;
};
