#include "hovlan/launcher/common/pathCombine.h"

#include "tessor2/base/tsPath.h"

#include <gtest/gtest.h>

// tsPathCombine is the launcher's name for the library's join; its rules are tested with tsPathJoin.
TEST(PathCombineTest, givesWhatTsPathJoinGives)
{
  const std::pair<std::string, std::string> inputs[] = {
      {"/games/", ""}, {"/games", "data\\a.bin"}, {"/games/", "data/"}, {"", "./x"}, {"C:", "x"},
      {"a\\", "/b"},
  };
  for (const auto &[first, second] : inputs)
    EXPECT_EQ(tsPathCombine(first, second), tsPathJoin(first, second)) << first << " + " << second;
}
