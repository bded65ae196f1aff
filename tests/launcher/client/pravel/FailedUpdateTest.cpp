/*
 * Checks how a version whose update failed is held off for a day. The version and the time of the
 * failure are kept as two lines of a text file, and the wait in seconds is worked out from that
 * file, the version asked about and the time passed in. The first test writes a record and asks
 * about it at several times and for several versions; the second puts damaged records in its
 * place. A wait of 0 means nothing holds the version off.
 */
#include "pravel/failedUpdate.h"

#include "support/net/TestTempDir.h"
#include "support/testFiles.h"

#include <gtest/gtest.h>

namespace
{
constexpr int64_t DAY = 24 * 60 * 60;
constexpr int64_t FAILED_AT = 1800000000;

TEST(FailedUpdateTest, aFailedVersionWaitsADayAnotherOneNot)
{
  TestTempDir dir;
  const std::string path = dir.file("failed_version");
  EXPECT_EQ(pravel::failed_version_wait(path, "2.0", FAILED_AT), 0) << "nothing remembered";
  ASSERT_TRUE(pravel::remember_failed_version(path, "2.0", FAILED_AT));
  EXPECT_EQ(test_files::read_file(path), "2.0\n1800000000\n");

  // The wait is what is left of the day: at FAILED_AT + 86399 it is 86400 - 86399 = 1, and one
  // second later 0. Versions must match as a whole, so "2" and "2.0.1" are not held off by a
  // record for "2.0".
  struct Case
  {
    const char *version;
    int64_t now;
    int64_t wait;
  } cases[] = {
      {"2.0", FAILED_AT, DAY},
      {"2.0", FAILED_AT + DAY - 1, 1},
      {"2.0", FAILED_AT + DAY, 0},
      {"2.0", FAILED_AT - 1, 0}, // the clock went back: no record holds an update off for good
      {"2.1", FAILED_AT + 1, 0},
      {"2.0.1", FAILED_AT + 1, 0},
      {"2", FAILED_AT + 1, 0},
      {"", FAILED_AT + 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pravel::failed_version_wait(path, c.version, c.now), c.wait) << c.version << " " << c.now;
}

TEST(FailedUpdateTest, unreadableRecordsHoldNothingOff)
{
  TestTempDir dir;
  const std::string path = dir.file("failed_version");
  // Each text lacks a usable time: no second line, an empty one, a word, or digits with a letter
  // behind them. A number is not accepted for its leading digits alone.
  for (const char *text : {"", "2.0", "2.0\n", "2.0\nsoon\n", "2.0\n1800000000x\n", "2.0\n\n"})
  {
    test_files::write_file(path, text);
    EXPECT_EQ(pravel::failed_version_wait(path, "2.0", FAILED_AT + 1), 0) << text;
  }
}
} // namespace
