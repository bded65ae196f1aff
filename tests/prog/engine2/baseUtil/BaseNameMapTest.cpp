/*
 * Checks that a name map finds names by index, answers null outside its range and gives its
 * storage back both on clear and on destruction.
 */
#include "countingAlloc.h"

#include "engine2/baseUtil/baseNameMap.h"

#include <gtest/gtest.h>

namespace
{
// Fills the map the way its loader does: copies from string_allocator.
class FilledNameMap : public BaseNameMap
{
public:
  using BaseNameMap::BaseNameMap;
  void add(const char *name)
  {
    names.push_back(str_dup(name, string_allocator));
    nameCnt++;
  }
};
} // namespace

TEST(BaseNameMapTest, namesByIndexAndClear)
{
  CountingAlloc a;
  {
    FilledNameMap m(&a);
    m.add("alpha");
    m.add("beta");
    EXPECT_EQ(m.nameCount(), 2);
    EXPECT_STREQ(m.getName(1), "beta");
    EXPECT_EQ(m.getName(2), nullptr);
    EXPECT_EQ(m.getName(-1), nullptr);
    m.clear();
    EXPECT_EQ(m.nameCount(), 0);
    EXPECT_EQ(m.getName(0), nullptr);
    // Counts only what the map took from this allocator; the name copies come from
    // string_allocator.
    EXPECT_EQ(a.live(), 0);
    m.add("again");
  }
  EXPECT_EQ(a.live(), 0);
}
