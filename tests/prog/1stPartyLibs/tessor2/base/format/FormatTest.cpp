/*
 * Checks the text made for byte sizes and for durations against tables of inputs, with the unit
 * names passed in by the caller. The tables concentrate on the borders where the unit or the
 * number of parts changes.
 */
#include "tessor2/base/tsFormat.h"

#include <gtest/gtest.h>

TEST(FormatTest, sizeTakesLargestUnitAboveHalf)
{
  // A unit is taken only above half of it: 513 / 1024 is 0.501, shown as 0.5KB. GB is the largest,
  // so 3 TiB stays 3072.0GB.
  struct Case
  {
    int64_t bytes;
    const char *text;
  } cases[] = {
      {0, "0.0B/sec"},
      {300, "300.0B/sec"},
      {512, "512.0B/sec"}, // exactly half a KiB falls to bytes
      {513, "0.5KB/sec"},
      {1536, "1.5KB/sec"},
      {int64_t(512) << 10, "512.0KB/sec"},
      {int64_t(512) << 20, "512.0MB/sec"},
      {int64_t(600) << 20, "0.6GB/sec"},
      {int64_t(3) << 40, "3072.0GB/sec"},
      {-5, "-5.0B/sec"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tsFormatSize(c.bytes, "GB/sec", "MB/sec", "KB/sec", "B/sec"), c.text) << c.bytes;
}

TEST(FormatTest, durationShowsTwoLargestPartsAtMost)
{
  // 2147483647 s is 24855 days and 11647 s, thus 3h; the remaining 14m 7s are dropped.
  struct Case
  {
    int seconds;
    const char *text;
  } cases[] = {
      {-1, "Unknown"}, {0, "0s"},     {59, "59s"},      {60, "1m"},       {61, "1m:1s"},
      {3600, "1h"},    {3601, "1h"}, // minutes are zero, so the seconds are not shown either
      {3661, "1h:1m"}, {86459, "1d"}, {90000, "1d:1h"}, {90061, "1d:1h"}, {2147483647, "24855d:3h"},
  };
  for (const Case &c : cases) EXPECT_EQ(tsFormatDuration(c.seconds, "d", "h", "m", "s"), c.text) << c.seconds;
}
