#include "engine2/baseUtil/fixedBuf.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

TEST(FixedBufTest, appendsWithoutTerminatorWhileRoomRemains)
{
  char buf[8];
  memset(buf, 'X', sizeof(buf));
  FixedBufCursor cur{buf, sizeof(buf)};
  fixed_buf_append(cur, "abc", 3);
  EXPECT_EQ(cur.ptr, buf + 3);
  EXPECT_EQ(cur.left, 5);
  EXPECT_EQ(std::string(buf, 8), "abcXXXXX");
  fixed_buf_append(cur, "de", 2);
  EXPECT_EQ(cur.left, 3);
  EXPECT_EQ(std::string(buf, 8), "abcdeXXX");
}

TEST(FixedBufTest, overflowCutsTerminatesAndClosesBuffer)
{
  struct Case
  {
    int left;             // bytes left before the append
    int len;              // bytes appended
    std::string expected; // whole buffer afterwards
    int left_after;
  } cases[] = {
      {4, 10, std::string("012\0XXXX", 8), 0}, // 10 bytes into 4: 3 bytes and a terminator
      {4, 4, std::string("012\0XXXX", 8), 0},  // exactly the room: the last byte still becomes the terminator
      {4, 3, std::string("012XXXXX", 8), 1},   // fits with a byte to spare: no terminator
      {1, 5, std::string("\0XXXXXXX", 8), 0},  // a single byte left takes only the terminator
  };
  for (const Case &c : cases)
  {
    char buf[8];
    memset(buf, 'X', sizeof(buf));
    FixedBufCursor cur{buf, c.left};
    fixed_buf_append(cur, "0123456789", c.len);
    EXPECT_EQ(std::string(buf, 8), c.expected) << c.left << "/" << c.len;
    EXPECT_EQ(cur.left, c.left_after);
    if (c.left_after == 0)
    {
      EXPECT_EQ(cur.ptr, buf + c.left - 1);
    }
  }
}

TEST(FixedBufTest, closedBufferTakesNothingMore)
{
  char buf[8];
  memset(buf, 'X', sizeof(buf));
  FixedBufCursor cur{buf, 4};
  fixed_buf_append(cur, "0123456789", 10);
  fixed_buf_append(cur, "zz", 2);
  EXPECT_EQ(std::string(buf, 8), std::string("012\0XXXX", 8));
  EXPECT_EQ(cur.ptr, buf + 3);
  EXPECT_EQ(cur.left, 0);

  FixedBufCursor negative{buf, -3};
  fixed_buf_append(negative, "zz", 2);
  EXPECT_EQ(negative.ptr, buf);
  EXPECT_EQ(std::string(buf, 8), std::string("012\0XXXX", 8));
}
