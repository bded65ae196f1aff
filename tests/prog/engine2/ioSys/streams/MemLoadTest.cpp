/*
 * Checks the memory load streams: MemGeneralLoadCB, which is also resized here, and
 * InPlaceMemLoadCB, which works on the caller's bytes. The common rule is that a position runs
 * from 0 to the size inclusive, and that a read or seek that would leave this range throws and
 * changes nothing.
 */
#include "engine2/ioSys/memIoLoad.h"

#include "streamTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(MemLoadTest, emptyStream)
{
  MemGeneralLoadCB in;
  EXPECT_EQ(in.tell(), 0);
  // Position 0 is also the end here, so this seek is in range.
  in.seekTo(0);
  char c;
  LoadErr e = stream_error<LoadErr>([&] { in.read(&c, 1); });
  EXPECT_STREQ(e.excDesc, "read error");
  EXPECT_EQ(e.position, 0);
  EXPECT_EQ(e.excCode, TalunException::KIND_LOAD);
  EXPECT_EQ(in.readSome(&c, 1), 0);
  EXPECT_STREQ(in.targetName(), "(mem)");
}

TEST(MemLoadTest, readsExactlyToTheEndThenReportsNothingLeft)
{
  const char src[] = "0123456789";
  // The size is given as 10, which leaves the literal's terminator out of the stream.
  MemGeneralLoadCB in(src, 10);
  char buf[16] = {};
  in.read(buf, 4);
  EXPECT_EQ(memcmp(buf, "0123", 4), 0);
  in.read(buf, 6);
  EXPECT_EQ(memcmp(buf, "456789", 6), 0);
  EXPECT_EQ(in.tell(), 10);
  EXPECT_EQ(in.readSome(buf, 5), 0);

  in.seekTo(7);
  EXPECT_EQ(in.readSome(buf, 5), 3);
  EXPECT_EQ(memcmp(buf, "789", 3), 0);
}

TEST(MemLoadTest, failedReadOrSeekLeavesThePositionUnchanged)
{
  const char src[] = "abcdef";
  MemGeneralLoadCB in(src, 6);
  in.seekTo(4);
  char buf[8];
  LoadErr e = stream_error<LoadErr>([&] { in.read(buf, 3); });
  EXPECT_STREQ(e.excDesc, "read error");
  EXPECT_EQ(e.position, 4);
  EXPECT_EQ(in.tell(), 4);

  struct Seek
  {
    bool relative;
    int arg;
  } bad[] = {{false, -1}, {false, 7}, {true, -5}, {true, 3}, {true, INT32_MAX}, {true, INT32_MIN}};
  // From position 4 of 6 the first four targets are -1, 7, -1 and 7, just outside the range.
  // INT32_MAX would overflow an int when added to 4, so the range check must not wrap.
  for (const Seek &s : bad)
  {
    e = stream_error<LoadErr>([&] { s.relative ? in.seekBy(s.arg) : in.seekTo(s.arg); });
    EXPECT_STREQ(e.excDesc, "seek ofs out of range");
    EXPECT_EQ(e.position, 4);
    EXPECT_EQ(in.tell(), 4);
  }
  in.seekBy(2);
  EXPECT_EQ(in.tell(), 6);
  in.seekTo(0);
  e = stream_error<LoadErr>([&] { in.seekBy(-1); });
  EXPECT_EQ(in.tell(), 0);
}

TEST(MemLoadTest, resizeKeepsContentClampsPositionAndZeroFills)
{
  const char src[] = "abcdefgh";
  MemGeneralLoadCB in(src, 8);
  in.seekTo(7);
  in.resize(4);
  EXPECT_EQ(in.size(), 4);
  EXPECT_EQ(in.tell(), 4);
  in.resize(6);
  ASSERT_EQ(in.size(), 6);
  // Growing back to 6 gives zeros, not the cut-off "ef".
  EXPECT_EQ(memcmp(in.data(), "abcd\0\0", 6), 0);
  in.resize(0);
  EXPECT_EQ(in.data(), nullptr);
  EXPECT_EQ(in.size(), 0);
  EXPECT_EQ(in.tell(), 0);
}

TEST(MemLoadTest, inPlaceStreamReadsCallerMemoryWithoutOwningIt)
{
  // Stack memory: a free of it in the destructor would be reported by the sanitizer build.
  unsigned char bytes[5] = {1, 2, 3, 4, 5};
  {
    InPlaceMemLoadCB in(bytes, sizeof(bytes));
    EXPECT_EQ(in.data(), bytes);
    in.seekBy(3);
    unsigned char two[2];
    in.read(two, 2);
    EXPECT_EQ(two[0], 4);
    EXPECT_EQ(two[1], 5);
  }
  EXPECT_EQ(bytes[0], 1);
}
