/*
 * Checks how the dynamic array grows, copies and releases its elements, using strings as elements
 * because they own memory themselves. Counting allocators make the storage visible: the number of
 * allocations tells growth in place from a move to a new block, and the live count must return to
 * zero once the array and its strings are gone.
 */
#include "countingAlloc.h"

#include "engine2/baseUtil/dynTab.h"
#include "engine2/baseUtil/talString.h"

#include <gtest/gtest.h>

TEST(DynTabTest, stringsAreFreedThroughTheirOwnAllocatorAndTheArrayThroughTheTabs)
{
  // Declared outside the inner scope, so the allocators outlive the array and strings that return
  // memory to them.
  CountingAlloc tab_alloc, str_alloc;
  {
    DynTab<String> t(&tab_alloc);
    for (int i = 0; i < 20; i++)
    {
      String s(nullptr, &str_alloc);
      s.printf_keep_alloc("item %d", i);
      t.push_back(s);
    }
    EXPECT_EQ(t.size(), 20);
    EXPECT_EQ(t.capacity() % 8, 0);
    EXPECT_STREQ(t[19], "item 19");
    // A copied element keeps the allocator of its source string, not that of the array.
    EXPECT_EQ(t[3].getAllocator(), &str_alloc);
    t.push_back(t[0]); // an element of its own may be appended while the storage grows
    EXPECT_STREQ(t.back(), "item 0");
    t.erase(0, 2);
    EXPECT_STREQ(t[0], "item 2");
    EXPECT_EQ(t.size(), 19);
  }
  EXPECT_EQ(tab_alloc.live(), 0);
  EXPECT_EQ(str_alloc.live(), 0);
}

TEST(DynTabTest, appendTriesToExpandTheBlockInPlaceFirst)
{
  CountingAlloc a;
  a.minBlock = 1024;
  DynTab<String> t(&a);
  for (int i = 0; i < 9; i++) t.push_back(String("x"));
  EXPECT_EQ(a.allocs, 1); // the first block could hold 16 records: grown in place
  EXPECT_EQ(t.capacity(), 16);
  // Growth in place is now refused, so the 17th element (9 + 8) forces a second allocation and a
  // move of the existing strings.
  a.allowExpand = false;
  for (int i = 0; i < 8; i++) t.push_back(String("y"));
  EXPECT_EQ(a.allocs, 2);
  EXPECT_EQ(t.capacity(), 24); // 17 records rounded up to a multiple of 8
  EXPECT_STREQ(t[0], "x");
  EXPECT_STREQ(t[16], "y");
}

TEST(DynTabTest, assignmentReusesStorageOnlyForEqualCounts)
{
  CountingAlloc a;
  DynTab<String> x(&a), y(&a);
  x.push_back(String("a"));
  x.push_back(String("b"));
  y.push_back(String("c"));
  y.push_back(String("d"));
  // Two elements replace two, so the block must stay the same; three replacing two below need a
  // new capacity.
  String *storage = y.data;
  y = x;
  EXPECT_EQ(y.data, storage);
  EXPECT_STREQ(y[1], "b");
  x.push_back(String("e"));
  y = x;
  EXPECT_EQ(y.size(), 3);
  EXPECT_EQ(y.capacity(), 3); // exactly the new count
  EXPECT_STREQ(y[2], "e");
  y = DynTab<String>(&a);
  EXPECT_EQ(y.size(), 0);
}

TEST(DynTabTest, resizeConstructsAndDestroys)
{
  DynTab<String> t;
  t.resize(3);
  EXPECT_STREQ(t[2], "");
  t[1] = "kept";
  t.resize(2);
  EXPECT_STREQ(t[1], "kept");
  t.clear();
  EXPECT_EQ(t.size(), 0);
}
