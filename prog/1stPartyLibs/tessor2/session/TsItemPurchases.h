// TsItemPurchases: the purchase counts of several store items, built from a purchase-count answer and
// the guids that were asked for. Made with new, freed by release() only.
//
//   auto *counts = new TsItemPurchases(json.result, {"x", "y"});
//   int32_t n = counts->find("x");
#pragma once

#include "tessor2/base/TsParserVal.h"
#include "tessor2/session/ITessor2Results.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class TsItemPurchases final : public ITessor2ItemPurchases
{
public:
  // Every requested guid gets an entry, 0 unless a member of the answer's "items" object has a key
  // equal to it ignoring ASCII case; the member's value is read as an integer (a number, or a
  // numeric string) and cut to its low 32 bits. Members are taken in ascending key order, so a
  // later match replaces an earlier one.
  TsItemPurchases(const TsParserVal &answer, const std::set<std::string> &guids);

  void release() override;
  int32_t find(const char *guid) const override;
  int count() const override;
  const char *guidAt(int index) const override;

private:
  ~TsItemPurchases() = default;

  std::map<std::string, int32_t> counts_;
};
