#include "hovlan/launcher/common/pathCombine.h"

#include <gtest/gtest.h>

TEST(PathCombineTest, joinsLikeTsPathJoin)
{
  struct Case
  {
    std::string first, second, out;
  };
  const Case cases[] = {
      {"/games/", "", "/games/"}, // an empty second path returns the first unchanged
      {"/games", "data\\a.bin", "/games/data/a.bin"},
      {"/games/", "data/", "/games/data"},
      {"", "./x", "x"},
      {"C:", "x", "C:/x"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tsPathCombine(c.first, c.second), c.out) << c.first << " + " << c.second;
}
