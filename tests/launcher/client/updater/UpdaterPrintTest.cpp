/*
 * Checks the updater's console printing by capturing stdout and the log around each call and
 * comparing both with expected text. The first test runs a table of small print calls, null text
 * included. The second prints the whole usage text and pins its line count and the lines whose
 * wording states a unit or default.
 */
#include "updater/tsUpdater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/tsLogCapture.h"
#include "updaterTestSupport.h"

namespace
{

TEST(UpdaterPrintTest, consoleAndLogOutput)
{
  struct Case
  {
    const char *name;
    std::function<void()> print;
    std::string out;
    // One entry for each expected log call. The break that ends a printed line is in out but not
    // here, while a leading break is in both.
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"line", [] { tsUpdaterPrintLine("Found %d", 3); }, "Found 3\n", {"Found 3"}},
      {"line with a leading break", [] { tsUpdaterPrintLine("\nFile %s", "x"); }, "\nFile x\n", {"\nFile x"}},
      {"null line", [] { tsUpdaterPrintLine(nullptr); }, "", {}},
      {"text without break",
       [] { tsUpdaterPrint("Checking... %d%%  ", 0); },
       "Checking... 0%  ",
       {"Checking... 0%  "}},
      {"null text", [] { tsUpdaterPrint(nullptr); }, "", {}},
      {"flushed text",
       [] { tsUpdaterPrintFlush("Removing alien files... %d%%  ", 0); },
       "Removing alien files... 0%  ",
       {"Removing alien files... 0%  "}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TsLogCapture cap;
    testing::internal::CaptureStdout();
    c.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(cap.calls(), c.log);
  }
}

TEST(UpdaterPrintTest, usageHasTheUnitsTheValuesHave)
{
  TsLogCapture cap;
  testing::internal::CaptureStdout();
  tsUpdaterUsage();
  // Taken before the assertions, so that a failed ASSERT cannot leave the test with stdout still
  // captured.
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<std::string> lines = cap.calls();
  // Must be fatal, since the fixed indexes below, up to 38, would read past the end of a shorter
  // list.
  ASSERT_EQ(lines.size(), 44u);
  EXPECT_EQ(lines.front(), "\nUsage: updater [parameters]");
  EXPECT_EQ(lines.back(), "--no_tracker_exchange           - Don't use tracker exchange");
  EXPECT_EQ(lines[14],
            "--config <path>                 - Read the options from this file, not from updater.blk "
            "in the working folder");
  EXPECT_EQ(
      lines[36],
      "--down_speed <number>           - Download speed limit, bytes/s. 0 means no limit. Default is 0");
  EXPECT_EQ(lines[37],
            "--up_speed <number>             - Upload speed limit, bytes/s. 0 means no limit. Default is 0");
  EXPECT_EQ(lines[38], "--source_wait <seconds>         - Give up when the download has had no source (peer, "
                       "web seed, tracker answer) for this long. 0 means wait for ever. Default is 0");
  // Each of the 44 log entries ends in one break on stdout, and three also start with one, giving
  // 47.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 44 + 3); // three lines begin with a blank one
}

} // namespace
