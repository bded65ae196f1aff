#include "updaterCmd/ConsoleReporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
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
      {100, {1536, -1, 80}, 60, "[" + std::string(29, '#') + "]  100%  1.5KB/s  1m:20s left"},
      {-5, {-1, -1, 3}, 40, "[" + std::string(22, '-') + "]    0%  3s left"},      // clamped below
      {250, {0, -1, -1}, 40, "[" + std::string(23, '#') + "]  100%  0.0B/s"},      // clamped above
      {0, {-1, 2048, -1}, 40, "[" + std::string(19, '-') + "]    0%  up 2.0KB/s"}, // seeding
      {50, {}, 5, "[#####-----]   50%"},                                           // never below 10 cells
  };
  for (const Case &c : cases)
    EXPECT_EQ(progressBarText(c.percent, c.rates, c.columns), c.expected) << c.percent << " " << c.columns;
  // Seeding has no percentage.
  EXPECT_EQ(seedingText({}), "Seeding");
  EXPECT_EQ(seedingText({-1, 2048, -1}), "Seeding  up 2.0KB/s");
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

// The download's time left comes from its averaged rate: a rate that swings between reports moves
// the figure a little, not to each second's own estimate.
TEST(ProgressTextTest, downloadTimeLeftAveragesTheRate)
{
  DownloadTimeLeft left;
  EXPECT_EQ(left.secondsLeft(0, 1000, 0), -1); // no rate yet
  left.restart();
  EXPECT_EQ(left.secondsLeft(0, 100000, 1000), 100);
  int previous = 100;
  int64_t remaining = 100000;
  for (int second = 1; second <= 20; ++second)
  {
    const int64_t rate = second % 2 ? 500 : 1500; // 1000 on average, each second's guess 67 to 200
    remaining -= rate;
    const int now = left.secondsLeft(second, remaining, rate);
    EXPECT_LE(std::abs(now - previous), 12) << second; // one second's step, within the swing's share
    previous = now;
  }
  EXPECT_NEAR(previous, 80, 10); // 80000 bytes at about 1000 per second
  EXPECT_EQ(left.secondsLeft(21, 0, 1000), 0);
}

// The downloader's rate figure may read 0 while its sources reconnect, and reads 0 before the first
// data; the bytes left still go down by 1000 a second, and the estimate follows them from the first
// data on, also when the reports come in pairs a millisecond apart.
TEST(ProgressTextTest, downloadTimeLeftFollowsTheBytesThatArrive)
{
  DownloadTimeLeft left;
  int64_t remaining = 100000;
  EXPECT_EQ(left.secondsLeft(0, remaining, 0), -1);
  EXPECT_EQ(left.secondsLeft(1, remaining, 0), -1) << "no data yet";
  for (int second = 2; second <= 8; ++second)
  {
    // The percentage comes first with the last status, the downloader's new status a moment later.
    const int withLastStatus = left.secondsLeft(second, remaining, 0);
    remaining -= 1000;
    const int withNewStatus = left.secondsLeft(second + 0.001, remaining, second % 3 ? 0 : 20000);
    if (second == 2) continue; // the first data: not a second of it measured yet
    EXPECT_NEAR(withLastStatus, (remaining + 1000) / 1000, 2) << second;
    EXPECT_NEAR(withNewStatus, remaining / 1000, 2) << second;
  }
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
  EXPECT_EQ(err.text(), "Error: UPDATER_ERROR_LOCK: another program holds a file that must be written "
                        "(/games/g/data.bin)\nError: 99: unknown error\n\nFound 3 update candidates\n");
  EXPECT_EQ(files.released, 1);
}

// What a job writes in a row, as the driver and the reports interleave it: every stage and every
// line of text on a line of its own, no blank line after progress, the driver's own blank lines kept.
TEST(ConsoleReporterTest, driverTextAndReportsNeverShareALine)
{
  MemoryFile out, err;
  ConsoleReporter console(out.get(), err.get(), {false, false, 80}, &fakeClock);
  console.onConsole("Vornak Updater version 1.2.3\n");
  console.onConsole("Checking files... 0%  "); // the phase's text, its line left open
  console.onStage(UPDATER_CHECKING_FAST);
  console.onProgress(40, nullptr);
  console.onProgress(100, nullptr);
  console.onConsole("\n"); // the end of the phase: its line is over already
  console.onConsole("\nFound 2 update candidates\n");
  console.onConsole("Removing alien files... 0%  ");
  console.onProgress(0, nullptr);
  console.onConsole("\n");
  console.onConsole("\nAn error occured: the disk is full (/g/a.bin)\n");
  console.onConsole("\nUsage: updater [parameters]\n");
  console.onConsole("\nCommands:\n");
  console.finish();
  EXPECT_EQ(out.text(), "Vornak Updater version 1.2.3\n"
                        "Checking files... 0%  \n"
                        "Stage: UPDATER_CHECKING_FAST\n"
                        "40%\n"
                        "100%\n"
                        "Found 2 update candidates\n"
                        "Removing alien files... 0%  \n"
                        "0%\n"
                        "An error occured: the disk is full (/g/a.bin)\n"
                        "\nUsage: updater [parameters]\n"
                        "\nCommands:\n");
}

TEST(ConsoleReporterTest, terminalOutputRedrawsOneBarLine)
{
  MemoryFile out, err;
  ConsoleReporter console(out.get(), err.get(), {true, true, 40}, &fakeClock);
  g_now = 1000;
  console.onConsole("Checking files... 0%  ");
  console.onStage(UPDATER_CHECKING_FAST);
  console.onProgress(10, nullptr);
  g_now = 1010;
  console.onProgress(20, nullptr);
  console.onLog("not shown: the console text is on the screen already");
  console.onError(UPDATER_ERROR_DISK, nullptr);
  console.onConsole("No new data for 10 s; connected: nothing\n"); // a whole line: above the bar
  console.onStage(UPDATER_PURIFYING);
  console.finish();

  const std::string at10 = "\r" + progressBarText(10, {}, 40) + "\033[K";
  const std::string at20 = "\r" + progressBarText(20, {-1, -1, 80}, 40) + "\033[K";
  const std::string clear = "\r\033[K";
  EXPECT_EQ(out.text(), "Checking files... 0%  \nStage: UPDATER_CHECKING_FAST\n" + at10 + at20 + clear +
                            at20 + clear + "No new data for 10 s; connected: nothing\n" + at20 +
                            "\nStage: UPDATER_PURIFYING\n");
  EXPECT_EQ(err.text(), "Error: UPDATER_ERROR_DISK: a file could not be read or written\n");
}

// With the downloader's status the bar shows the download speed and the time left from the averaged
// rate; while seeding, the upload speed.
TEST(ConsoleReporterTest, theBarShowsSpeedsFromTheDownloadStatus)
{
  MemoryFile out, err;
  ConsoleReporter console(out.get(), err.get(), {true, true, 80}, &fakeClock);
  g_now = 2000;
  console.onStage(UPDATER_DOWNLOADING);
  TsdDownloadStatus status{};
  status.secondsLeft = -1;
  console.onProgress(0, &status); // the record before the downloader's first status: nothing known
  status.totalWanted = 60000000;
  status.p2pRate = 600000;
  status.httpRate = 400000;
  status.uploadRate = 3000;
  status.remaining = 50000000;
  console.onProgress(10, &status);
  g_now = 2001;
  status.p2pRate = 1400000; // twice the rate for one second: the time left moves, but not by half
  status.remaining = 48200000;
  console.onProgress(14, &status);
  console.onStage(UPDATER_SEEDING);
  g_now = 2002;
  console.onProgress(0, &status);
  console.onProgress(100, &status); // the job's end
  console.finish();

  const std::string text = out.text();
  EXPECT_EQ(text.rfind("Stage: UPDATER_DOWNLOADING\n\r" + progressBarText(0, {}, 80), 0), 0u) << text;
  EXPECT_NE(text.find(progressBarText(10, {1000000, -1, 50}, 80)), std::string::npos) << text;
  EXPECT_EQ(text.find("14%  1.7MB/s  27s left"), std::string::npos) << "the time left of one second's rate";
  EXPECT_NE(text.find("14%  1.7MB/s  45s left"), std::string::npos) << text;
  // Seeding has a line of its own with the upload speed, never a bar that drops to 0 %.
  const size_t seeding = text.find("Stage: UPDATER_SEEDING\n");
  ASSERT_NE(seeding, std::string::npos) << text;
  EXPECT_EQ(text.substr(seeding), "Stage: UPDATER_SEEDING\n\rSeeding\033[K\rSeeding  up 2.9KB/s\033[K\n")
      << text;
}

// Elsewhere the seeding stage stands alone: no percentage line comes with it, nor with the job's end.
TEST(ConsoleReporterTest, plainOutputShowsNoPercentageWhileSeeding)
{
  MemoryFile out, err;
  ConsoleReporter console(out.get(), err.get(), {false, false, 80}, &fakeClock);
  console.onStage(UPDATER_CHECKING_FAST);
  console.onProgress(100, nullptr);
  console.onStage(UPDATER_SEEDING);
  TsdDownloadStatus status{};
  status.totalWanted = 100;
  status.uploadRate = 3000;
  console.onProgress(0, &status);
  console.onProgress(100, &status);
  console.finish();
  EXPECT_EQ(out.text(), "Stage: UPDATER_CHECKING_FAST\n100%\nStage: UPDATER_SEEDING\n");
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
