#include "updaterCmd/ConsoleReporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessor2/base/ITessor2Strings.h"
#include "updaterCmd/progressText.h"

namespace
{

// A FILE that collects what is written to it.
class MemoryFile
{
public:
  MemoryFile() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryFile()
  {
    std::fclose(file_);
    std::free(data_);
  }
  FILE *get() { return file_; }
  std::string text()
  {
    std::fflush(file_);
    return std::string(data_, size_);
  }

private:
  char *data_ = nullptr;
  size_t size_ = 0;
  FILE *file_;
};

class TwoNames final : public ITessor2Strings
{
public:
  void release() override { released++; }
  uint32_t count() const override { return 2; }
  const char *get(uint32_t i) const override { return i < 2 ? "f" : nullptr; }
  int released = 0;
};

double g_now = 0;
double fakeClock()
{
  return g_now;
}

TEST(ProgressTextTest, barLines)
{
  struct Case
  {
    int percent;
    ProgressRates rates;
    int columns;
    std::string expected;
  };
  const Case cases[] = {
      {0, {}, 80, "[" + std::string(50, '-') + "]    0%"}, // at most 50 cells
      {45,
       {},
       30,
       "[" + std::string(9, '#') + std::string(12, '-') + "]   45%"}, // 29 columns: the cursor stays
      {100, {1536, 80}, 60, "[" + std::string(29, '#') + "]  100%  1.5KB/s  1m:20s left"},
      {-5, {-1, 3}, 40, "[" + std::string(22, '-') + "]    0%  3s left"}, // clamped below
      {250, {0, -1}, 40, "[" + std::string(23, '#') + "]  100%  0.0B/s"}, // clamped above
      {50, {}, 5, "[#####-----]   50%"},                                  // never below 10 cells
  };
  for (const Case &c : cases)
    EXPECT_EQ(progressBarText(c.percent, c.rates, c.columns), c.expected) << c.percent << " " << c.columns;
}

TEST(ProgressTextTest, timeLeftFollowsTheRateOfThePercentage)
{
  TimeLeftEstimate estimate;
  estimate.restart(100, 10);
  EXPECT_EQ(estimate.secondsLeft(101, 20), -1); // too early to tell
  EXPECT_EQ(estimate.secondsLeft(110, 10), -1); // no growth yet
  EXPECT_EQ(estimate.secondsLeft(110, 20), 80); // 10 points in 10 s, 80 points to go
  EXPECT_EQ(estimate.secondsLeft(110, 100), 0);
}

TEST(ConsoleReporterTest, plainOutputHasOneLinePerPercentage)
{
  MemoryFile out, err;
  ConsoleReporter console(out.get(), err.get(), {false, false, 80}, &fakeClock);
  console.onStage(UPDATER_DOWNLOADING);
  console.onProgress(0, nullptr);
  console.onProgress(0, nullptr); // unchanged: no line
  console.onProgress(57, nullptr);
  TwoNames files;
  console.onFilesToDownload(&files);
  console.onError(UPDATER_ERROR_LOCK, "/games/g/data.bin");
  console.onError(99, nullptr);
  console.onLog("\nFound 3 update candidates");
  console.onStage(42);
  console.finish();
  EXPECT_EQ(out.text(), "Stage: UPDATER_DOWNLOADING\n0%\n57%\nFiles to download: 2\nStage: 42\n");
  EXPECT_EQ(err.text(),
            "Error: UPDATER_ERROR_LOCK (/games/g/data.bin)\nError: 99\n\nFound 3 update candidates\n");
  EXPECT_EQ(files.released, 1);
}

TEST(ConsoleReporterTest, terminalOutputRedrawsOneBarLine)
{
  MemoryFile out, err;
  ConsoleReporter console(out.get(), err.get(), {true, true, 40}, &fakeClock);
  g_now = 1000;
  console.onStage(UPDATER_CHECKING_FAST);
  console.onProgress(10, nullptr);
  g_now = 1010;
  console.onProgress(20, nullptr);
  console.onLog("not shown: the console text is on the screen already");
  console.onError(UPDATER_ERROR_DISK, nullptr);
  console.onStage(UPDATER_PURIFYING);
  console.finish();

  const std::string at10 = "\r" + progressBarText(10, {}, 40) + "\033[K";
  const std::string at20 = "\r" + progressBarText(20, {-1, 80}, 40) + "\033[K";
  const std::string clear = "\r\033[K";
  EXPECT_EQ(out.text(),
            "Stage: UPDATER_CHECKING_FAST\n" + at10 + at20 + clear + at20 + "\nStage: UPDATER_PURIFYING\n");
  EXPECT_EQ(err.text(), "Error: UPDATER_ERROR_DISK\n");
}

TEST(ConsoleReporterTest, aRedirectedErrorStreamTakesLogLinesWithoutTouchingTheBar)
{
  MemoryFile out, err;
  ConsoleReporter console(out.get(), err.get(), {true, false, 40}, &fakeClock);
  console.onProgress(30, nullptr);
  console.onLog("log line");
  console.finish();
  EXPECT_EQ(out.text(), "\r" + progressBarText(30, {}, 40) + "\033[K\n");
  EXPECT_EQ(err.text(), "log line\n");
}

} // namespace
