/*
 * Checks that TsStrings hands out its texts by index through ITessor2Strings, in the order given
 * or, when built from a set, in the set's order. The lists are held by Owned, which frees them
 * through TsReleaser.
 */
#include "tessor2/base/TsStrings.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Owned = std::unique_ptr<ITessor2Strings, TsReleaser>;

std::vector<std::string> texts(const ITessor2Strings &list)
{
  std::vector<std::string> out;
  for (uint32_t i = 0; i < list.count(); ++i) out.emplace_back(list.get(i));
  return out;
}
} // namespace

TEST(TsStringsTest, keepsTheGivenOrderAndAnswersNullOutsideIt)
{
  std::vector<std::string> source{"b", "", "a", "b"};
  // Kept as the concrete type until add() has been called, then handed to Owned.
  auto *built = new TsStrings(source);
  built->add("z");
  Owned list(built);
  source.clear(); // the list holds copies

  EXPECT_EQ(list->count(), 5u);
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"b", "", "a", "b", "z"}));
  // 5 is the first index past the end; the last two would be negative if taken as signed.
  for (uint32_t index : {5u, 6u, 0x80000000u, uint32_t(-1)}) EXPECT_EQ(list->get(index), nullptr) << index;

  Owned fromSet(new TsStrings(std::set<std::string>{"b", "a"}));
  EXPECT_EQ(texts(*fromSet), (std::vector<std::string>{"a", "b"}));

  Owned empty(new TsStrings());
  EXPECT_EQ(empty->count(), 0u);
  EXPECT_EQ(empty->get(0), nullptr);
}
