/*
 * Copies one answer record into plain members, so the getters need neither the parsed answer nor
 * any conversion.
 */
#include "tessor2/session/TsItemInfo.h"

bool TsItemInfo::readRecord(std::string_view guid, const TsParserVal &record)
{
  guid_ = guid;
  // Reset first because the flag is only ORed in below; a second read would otherwise keep the old
  // one.
  flags_ = 0;
  // Narrowed before the test below: 0.01 becomes about 0.0099999998 and counts as free, 0.02
  // stays.
  price_ = float(record.findMember("price").getFloat());
  // Prices of a cent or less are free items; the negated test also turns a NaN into 0.
  if (!(double(price_) > 0.01)) price_ = 0;
  title_ = record.findMember("title").toString();
  url_ = record.findMember("url").toString();
  shortDesc_ = record.findMember("short_desc").toString();
  const TsParserVal &multi = record.findMember("multi_purch");
  if (multi.isBool() && multi.getBool()) flags_ |= TESSOR2_ITEM_MULTI_PURCHASE;
  return true;
}

const char *TsItemInfo::getGuid() const
{
  return guid_.c_str();
}

const char *TsItemInfo::getTitle() const
{
  return title_.c_str();
}

const char *TsItemInfo::getUrl() const
{
  return url_.c_str();
}

const char *TsItemInfo::getShortDesc() const
{
  return shortDesc_.c_str();
}

float TsItemInfo::getPrice() const
{
  return price_;
}

uint32_t TsItemInfo::getFlags() const
{
  return flags_;
}

void TsItemInfo::release()
{
  delete this;
}
