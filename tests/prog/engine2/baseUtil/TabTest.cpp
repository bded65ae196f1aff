/*
 * Checks how Tab grows, shrinks, copies and refuses bad input, comparing the elements as well as
 * the capacity. Insertions round the capacity up to a multiple of a step, while resize and copies
 * size exactly. CountingAlloc shows that blocks are returned, and AssertRecorder lets a failed
 * check be examined.
 */
#include "assertRecorder.h"
#include "countingAlloc.h"

#include "engine2/baseUtil/tab.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> items(const Tab<int> &t)
{
  return std::vector<int>(t.begin(), t.end());
}
} // namespace

TEST(TabTest, insertGrowsToTheSmallestMultipleOfTheStep)
{
  CountingAlloc a;
  {
    Tab<int> t(&a);
    const int src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The last argument is the growth step: 3 elements take 8 places, and 9 elements then take 16.
    EXPECT_EQ(t.append(3, src, 8), 0);
    EXPECT_EQ(t.capacity(), 8);
    EXPECT_EQ(t.append(6, src + 3, 8), 3);
    EXPECT_EQ(t.capacity(), 16);
    EXPECT_EQ(items(t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(t.insert(2, 2, src, 5), 2); // fits: the tail moves up in place
    EXPECT_EQ(t.capacity(), 16);
    EXPECT_EQ(items(t), (std::vector<int>{1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(t.insert(100, 1, src + 8, 1), 11); // position clamped to the count
    EXPECT_EQ(t.insert(-4, 1, src + 8, 1), 0);
    EXPECT_EQ(t.size(), 13);
    EXPECT_EQ(t.insert(5, 0, src), 5); // nothing inserted, position reported as given
    EXPECT_EQ(t.size(), 13);
    EXPECT_EQ(t.insert(20, 5, src, 7), 13); // new capacity: smallest multiple of 7 holding 18
    EXPECT_EQ(t.capacity(), 21);
  }
  EXPECT_EQ(a.live(), 0); // every block went back through the tab's own allocator
}

TEST(TabTest, eraseResizeReserveAndClearAndShrink)
{
  CountingAlloc a;
  Tab<int> t(&a);
  for (int i = 0; i < 6; i++) t.push_back(i);
  t.erase(1, 2);
  EXPECT_EQ(items(t), (std::vector<int>{0, 3, 4, 5}));
  // A count running past the end is cut: one element is left at position 3, so 10 removes just
  // that one.
  t.erase(3, 10);
  EXPECT_EQ(items(t), (std::vector<int>{0, 3, 4}));
  t.resize(40);
  EXPECT_EQ(t.size(), 40);
  EXPECT_EQ(t.capacity(), 40);
  t.resize(2);
  // The argument is room on top of the current count, not a total: 2 + 100 gives 102.
  t.reserve(100);
  EXPECT_EQ(t.capacity(), 102);
  t.shrink_to_fit();
  EXPECT_EQ(t.capacity(), 2);
  EXPECT_EQ(items(t), (std::vector<int>{0, 3}));
  t.clearAndShrink();
  EXPECT_EQ(t.data, nullptr);
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.capacity(), 0);
  EXPECT_EQ(a.live(), 0);
}

TEST(TabTest, pushBackOfAnOwnElementSurvivesTheGrowth)
{
  Tab<int> t;
  t.push_back(7);
  // The argument refers into the tab's own block, so its value must be kept when growth replaces
  // that block.
  for (int i = 0; i < 100; i++) t.push_back(t[0]);
  EXPECT_EQ(t.size(), 101);
  EXPECT_EQ(t[100], 7);
}

TEST(TabTest, insertingItsOwnElementsIsRefused)
{
  // The recorder must exist before the failing append; its hook returns false, so the call goes on
  // and reports -1.
  AssertRecorder rec;
  Tab<int> t;
  const int src[] = {1, 2, 3};
  t.append(3, src);
  // The source covers elements 1 and 2 of 3: it neither starts after the tab's end nor ends before
  // its start, so the check fails.
  EXPECT_EQ(t.append(2, t.data + 1), -1);
  EXPECT_EQ(items(t), (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(AssertRecorder::failures.size(), 1u);
  EXPECT_EQ(AssertRecorder::failures[0].expr,
            "(p >= GenSlice<T>::data+GenSlice<T>::num) || (p+n <= GenSlice<T>::data)");
  EXPECT_EQ(AssertRecorder::failures[0].file, "prog\\talunInclude\\generic/tal_tab");
}

TEST(TabTest, copyUsesTheSourceAllocatorAndExactCount)
{
  CountingAlloc a;
  Tab<int> t(&a);
  for (int i = 0; i < 3; i++) t.push_back(i);
  Tab<int> c(t);
  EXPECT_EQ(c.getAllocator(), &a);
  EXPECT_EQ(c.capacity(), 3);
  EXPECT_EQ(items(c), items(t));
  Tab<int> m(std::move(c));
  EXPECT_EQ(c.data, nullptr);
  EXPECT_EQ(items(m), items(t));
}
