// The download job's reports to the page: the test plays the updater driver, calling the callback as
// the driver would, and reads what the page's functions get.
#include "hovlan/launcher/UpdaterCallback.h"

#include <gtest/gtest.h>

#include "pageRecorder.h"
#include "stubDriver.h"
#include "support/engineLogCapture.h"
#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"

namespace
{
ScriptValue symbol(const char *text)
{
  return ScriptValue::string(text, true);
}

// The download status of the i-th report of a scripted download: distinct rates per report, so an
// average over the wrong samples shows.
TsdDownloadStatus status(int i)
{
  TsdDownloadStatus s{};
  s.p2pRate = i * 1000;
  s.httpRate = i * 10;
  s.uploadRate = 3000 + i;
  s.secondsLeft = 90 + i;
  s.remaining = (int64_t(3) << 29) + i;
  s.bittorrentPeers = i;
  s.httpSeeds = 2;
  s.peers = 99;
  return s;
}

// A progress report as the page gets it, speed keys left out.
ScriptValue progress(double value, int stage, int error, const char *errorDesc, bool tspUpdated)
{
  ScriptValue r = ScriptValue::makeMap();
  r.set("progress", value);
  r.set("stage", stage);
  r.set("error", error);
  r.set("errorDesc", symbol(errorDesc));
  r.set("tspUpdated", tspUpdated);
  return r;
}

ScriptValue stageReport(int stage)
{
  ScriptValue r = ScriptValue::makeMap();
  r.set("progress", -1);
  r.set("stage", stage);
  r.set("error", -1);
  return r;
}

bool isSpeedReport(const ScriptValue &report)
{
  return report.get("totalSpeedValue") != nullptr;
}

class PageReportsTest : public ::testing::Test
{
protected:
  // The reports and done calls delivered so far, and what is queued now.
  std::vector<ScriptValue> reports()
  {
    page.host.runPending();
    return page.argsOf("progress");
  }
  ScriptValue lastReport()
  {
    std::vector<ScriptValue> r = reports();
    return r.empty() ? ScriptValue() : r.back();
  }

  StubDriver driver;
  PageRecorder page;
  app::UpdaterCallback callback{page.function("progress"), page.function("done")};
};

// A list of names whose release the test sees.
class CountedStrings final : public ITessor2Strings
{
public:
  explicit CountedStrings(int &released) : released_(released) {}
  void release() override
  {
    released_++;
    delete this;
  }
  uint32_t count() const override { return 0; }
  const char *get(uint32_t) const override { return nullptr; }

private:
  int &released_;
};
} // namespace

TEST_F(PageReportsTest, downloadingGivesSpeedsEveryFourthStatusReportFromTheNinthSampleOn)
{
  callback.onStage(UPDATER_DOWNLOADING);
  for (int i = 1; i <= 12; i++)
  {
    const TsdDownloadStatus s = status(i);
    callback.onProgress(i, &s);
  }
  std::vector<ScriptValue> r = reports();
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[0], stageReport(UPDATER_DOWNLOADING));
  for (int i = 1; i <= 12; i++)
  {
    const ScriptValue &report = r[size_t(i)];
    EXPECT_EQ(isSpeedReport(report), i % 4 == 0) << "report " << i;
    EXPECT_EQ(*report.get("progress"), ScriptValue(i / 100.0)) << "report " << i;
    EXPECT_EQ(*report.get("stage"), ScriptValue(UPDATER_DOWNLOADING));
  }
  // Reports 4 and 8 come before any sample: zero download speeds and no time left beside them (the
  // status's own rate would give one), the rest from their status.
  for (int i : {4, 8})
  {
    const ScriptValue &report = r[size_t(i)];
    for (const char *key : {"p2pSpeedValue", "httpSpeedValue", "totalSpeedValue"})
      EXPECT_EQ(*report.get(key), ScriptValue(0.0)) << key << " of report " << i;
    for (const char *key : {"p2pSpeedUnits", "httpSpeedUnits", "totalSpeedUnits"})
      EXPECT_EQ(*report.get(key), symbol("speed_b")) << key << " of report " << i;
    EXPECT_EQ(*report.get("etaValue"), ScriptValue(-1.0)) << "report " << i;
    EXPECT_EQ(*report.get("p2pSeeds"), ScriptValue(i));
  }
  // Report 12 averages the samples of reports 9 to 12: p2p 10500 B/s, http 105 B/s.
  ScriptValue expected = ScriptValue::makeMap();
  expected.set("progress", 0.12);
  expected.set("stage", UPDATER_DOWNLOADING);
  expected.set("error", -1);
  expected.set("p2pSpeedValue", 10.2);
  expected.set("httpSpeedValue", 105.0);
  expected.set("totalSpeedValue", 10.3);
  expected.set("uploadSpeedValue", 2.9);
  expected.set("etaValue", 1.7);
  expected.set("restSizeValue", 1.5);
  expected.set("p2pSeeds", 12);
  expected.set("httpSeeds", 2);
  expected.set("totalSpeedUnits", symbol("speed_kb"));
  expected.set("p2pSpeedUnits", symbol("speed_kb"));
  expected.set("httpSpeedUnits", symbol("speed_b"));
  expected.set("uploadSpeedUnits", symbol("speed_kb"));
  expected.set("restSizeUnits", symbol("size_gb"));
  expected.set("etaUnits", symbol("time_min"));
  expected.set("errorDesc", symbol(""));
  expected.set("tspUpdated", true);
  EXPECT_EQ(r[12], expected);

  // The samples went with the speed report: the next one (16) averages reports 13 to 16 only.
  for (int i = 13; i <= 16; i++)
  {
    TsdDownloadStatus s = status(i);
    s.httpRate = 7;
    callback.onProgress(50, &s);
  }
  EXPECT_EQ(*lastReport().get("httpSpeedValue"), ScriptValue(7.0));
}

TEST_F(PageReportsTest, statusesCountOnlyInTheDownloadingStage)
{
  const TsdDownloadStatus s = status(1);
  callback.onStage(UPDATER_CHECKING);
  for (int i = 0; i < 8; i++) callback.onProgress(10, &s); // ignored in another stage
  callback.onStage(UPDATER_DOWNLOADING);
  for (int i = 0; i < 3; i++) callback.onProgress(20, &s);
  callback.onProgress(20, nullptr); // no status: not counted, no speeds
  EXPECT_FALSE(isSpeedReport(lastReport()));
  callback.onProgress(20, &s); // the fourth status report of the download
  EXPECT_TRUE(isSpeedReport(lastReport()));
  for (const ScriptValue &report : reports())
    if (*report.get("stage") == ScriptValue(UPDATER_CHECKING))
    {
      EXPECT_FALSE(isSpeedReport(report));
    }
}

// The report of a download that gets no data rides on the speed reports while it lasts: an empty one
// (data comes again) or a restarted run ends it.
TEST_F(PageReportsTest, theStallReportGoesWithTheSpeedReportsUntilDataComesAgain)
{
  const TsdDownloadStatus s = status(1);
  const char *const stall = "No new data for 91 s; connected: nothing; web seed http://cdn/g/1/ failed: 503 "
                            "Service Unavailable, next try at 14:05:12";
  const auto speedReportAfter = [&](const char *report)
  {
    callback.onStalled(report);
    for (int i = 0; i < 4; i++) callback.onProgress(20, &s);
    return lastReport();
  };
  callback.onStage(UPDATER_DOWNLOADING);
  const ScriptValue stalled = speedReportAfter(stall);
  ASSERT_TRUE(isSpeedReport(stalled));
  ASSERT_NE(stalled.get("stallReport"), nullptr);
  EXPECT_EQ(*stalled.get("stallReport"), symbol(stall));
  EXPECT_EQ(speedReportAfter("").get("stallReport"), nullptr);
  speedReportAfter(stall);
  callback.reset();
  callback.onStage(UPDATER_DOWNLOADING);
  for (int i = 0; i < 4; i++) callback.onProgress(20, &s);
  EXPECT_EQ(lastReport().get("stallReport"), nullptr);
}

TEST_F(PageReportsTest, seedingEndsTheJobForThePageAheadOfItsStageReport)
{
  callback.onStage(UPDATER_DOWNLOADING);
  const TsdDownloadStatus busy = status(1);
  for (int i = 0; i < 10; i++) callback.onProgress(90, &busy); // samples that seeding must discard
  page.host.runPending();
  page.calls.clear();

  callback.onStage(UPDATER_SEEDING);
  ASSERT_TRUE(page.waitCalls(2));
  EXPECT_EQ(page.calls[0].function, "done");
  EXPECT_EQ(page.calls[0].arg, ScriptValue(0));
  EXPECT_EQ(page.calls[1].function, "progress");
  EXPECT_EQ(page.calls[1].arg, stageReport(UPDATER_SEEDING));

  // Every status report while seeding carries the upload and the peers, with no download speed.
  TsdDownloadStatus seeding = status(3);
  seeding.uploadRate = 2 << 20;
  for (int i = 0; i < 2; i++) callback.onProgress(0, &seeding);
  callback.onStage(UPDATER_PURIFYING); // ignored: the job is finished
  callback.reportDone(0);              // the driver's return: no second onDone
  page.host.runPending();
  ASSERT_EQ(page.calls.size(), 4u);
  for (size_t i : {2u, 3u})
  {
    const ScriptValue &report = page.calls[i].arg;
    EXPECT_EQ(page.calls[i].function, "progress");
    EXPECT_EQ(*report.get("stage"), ScriptValue(UPDATER_SEEDING));
    EXPECT_EQ(*report.get("totalSpeedValue"), ScriptValue(0.0));
    EXPECT_EQ(*report.get("uploadSpeedValue"), ScriptValue(2.0));
    EXPECT_EQ(*report.get("uploadSpeedUnits"), symbol("speed_mb"));
    EXPECT_EQ(*report.get("p2pSeeds"), ScriptValue(3));
  }
  EXPECT_EQ(page.argsOf("done").size(), 1u);
}

// After seeding gave onDone(0), the driver still reports: the 0 % of the seeding's start and the
// 100 % of its stop with the last status of the download (made before its final pieces came), and
// seeding statuses with no time left. The page must keep showing the end: complete, nothing left, no
// time left, with the upload and the peers of the seeding.
TEST_F(PageReportsTest, reportsAfterTheEndShowTheEndWithTheSeedingsUploadAndPeers)
{
  callback.onStage(UPDATER_DOWNLOADING);
  const TsdDownloadStatus lastOfDownload = status(5); // 1.5 GiB and 95 s left
  for (int i = 0; i < 4; i++) callback.onProgress(97, &lastOfDownload);
  ASSERT_TRUE(isSpeedReport(lastReport()));
  EXPECT_EQ(*lastReport().get("restSizeValue"), ScriptValue(1.5));
  callback.onStage(UPDATER_SEEDING);
  page.host.runPending();
  page.calls.clear();

  TsdDownloadStatus seeding{};
  seeding.secondsLeft = -1;
  seeding.uploadRate = 2 << 20;
  seeding.bittorrentPeers = 4;
  struct Case
  {
    const char *what;
    int percent;
    const TsdDownloadStatus *status;
    double upload; // the upload speed shown, in the unit below
    const char *uploadUnit;
  };
  const Case cases[] = {
      {"the seeding's start", 0, &lastOfDownload, 2.9, "speed_kb"},
      {"a seeding status", 0, &seeding, 2.0, "speed_mb"},
      {"a percent alone", 0, nullptr, 0, ""},
      {"the stop", 100, &lastOfDownload, 2.9, "speed_kb"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    callback.onProgress(c.percent, c.status);
    const ScriptValue report = lastReport();
    EXPECT_EQ(*report.get("progress"), ScriptValue(1.0));
    EXPECT_EQ(*report.get("stage"), ScriptValue(UPDATER_SEEDING));
    ASSERT_EQ(isSpeedReport(report), c.status != nullptr);
    if (!c.status) continue;
    EXPECT_EQ(*report.get("restSizeValue"), ScriptValue(0.0));
    EXPECT_EQ(*report.get("restSizeUnits"), symbol("size_b"));
    EXPECT_EQ(*report.get("etaValue"), ScriptValue(0.0));
    EXPECT_EQ(*report.get("etaUnits"), symbol("time_sec"));
    EXPECT_EQ(*report.get("totalSpeedValue"), ScriptValue(0.0));
    EXPECT_EQ(*report.get("uploadSpeedValue"), ScriptValue(c.upload));
    EXPECT_EQ(*report.get("uploadSpeedUnits"), symbol(c.uploadUnit));
    EXPECT_EQ(*report.get("p2pSeeds"), ScriptValue(c.status->bittorrentPeers));
  }
  callback.reportDone(4); // the driver's return after the stop: the page had its end
  page.host.runPending();
  EXPECT_TRUE(page.argsOf("done").empty());

  // A restarted run reports its own figures again.
  callback.reset();
  callback.onStage(UPDATER_DOWNLOADING);
  callback.onProgress(30, &lastOfDownload);
  EXPECT_EQ(*lastReport().get("progress"), ScriptValue(0.3));
}

TEST_F(PageReportsTest, errorIsReportedWithItsTextAndStopsTheDriver)
{
  callback.onStage(UPDATER_DOWNLOADING_TSP);
  callback.onError(UPDATER_ERROR_NETWORK, nullptr);
  ScriptValue expected = ScriptValue::makeMap();
  expected.set("progress", -1);
  expected.set("stage", -1);
  expected.set("error", UPDATER_ERROR_NETWORK);
  expected.set("errorDesc", symbol(""));
  EXPECT_EQ(lastReport(), expected);
  EXPECT_EQ(driver.stops(), 1);

  // The rest of the run carries -1 progress and stage and the error, with the last error's text.
  callback.onError(UPDATER_ERROR_DISK, "content/a.bin");
  const TsdDownloadStatus s = status(1);
  callback.onProgress(40, &s);
  EXPECT_EQ(lastReport(), progress(-1.0, -1, UPDATER_ERROR_DISK, "content/a.bin", false));
  EXPECT_EQ(driver.stops(), 2);
}

TEST_F(PageReportsTest, progressBeforeAnyStageCarriesTheNeutralStage)
{
  callback.onProgress(0, nullptr);
  EXPECT_EQ(lastReport(), progress(0.0, -1, -1, "", false));
  callback.onStage(UPDATER_DOWNLOADING_TSP); // not yet an updated manifest
  callback.onProgress(50, nullptr);
  EXPECT_EQ(lastReport(), progress(0.5, UPDATER_DOWNLOADING_TSP, -1, "", false));
  callback.onStage(UPDATER_CHECKING_FAST);
  callback.onProgress(100, nullptr);
  EXPECT_EQ(lastReport(), progress(1.0, UPDATER_CHECKING_FAST, -1, "", true));
}

TEST_F(PageReportsTest, resetStartsANewRunKeepingStageErrorAndSamples)
{
  callback.onStage(UPDATER_DOWNLOADING);
  for (int i = 1; i <= 10; i++) // samples of reports 9 and 10: http 90 and 100
  {
    const TsdDownloadStatus s = status(i);
    callback.onProgress(i, &s);
  }
  callback.onError(UPDATER_ERROR_LOCK, "game.bin");
  callback.reset();
  page.host.runPending();
  page.calls.clear();

  // The counter starts again, so the fourth status report after the reset is the speed report; it
  // averages the samples kept from before.
  const TsdDownloadStatus s = status(1);
  for (int i = 0; i < 4; i++) callback.onProgress(30, &s);
  const std::vector<ScriptValue> after = reports();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_FALSE(isSpeedReport(after[2]));
  const ScriptValue &report = after[3];
  EXPECT_EQ(*report.get("progress"), ScriptValue(0.3));
  EXPECT_EQ(*report.get("stage"), ScriptValue(UPDATER_DOWNLOADING)); // the stored stage
  EXPECT_EQ(*report.get("error"), ScriptValue(-1));
  EXPECT_EQ(*report.get("errorDesc"), symbol("game.bin"));
  EXPECT_EQ(*report.get("tspUpdated"), ScriptValue(false));
  EXPECT_EQ(*report.get("httpSpeedValue"), ScriptValue(95.0));

  // A run that reached seeding is finished; after a reset, stage reports pass again and the end of
  // the run reaches onDone.
  callback.onStage(UPDATER_SEEDING);
  callback.reset();
  callback.onStage(UPDATER_CHECKING);
  callback.reportDone(4);
  page.host.runPending();
  EXPECT_EQ(page.argsOf("done"), (std::vector<ScriptValue>{ScriptValue(0), ScriptValue(4)}));
  EXPECT_EQ(lastReport(), stageReport(UPDATER_CHECKING));
}

TEST_F(PageReportsTest, logLinesGoToTheEngineLogAndFileListsAreReleased)
{
  {
    EngineLogCapture log;
    callback.onLog("\nFound 3 update candidates");
    EXPECT_TRUE(log.contains("[libupdater] \nFound 3 update candidates")) << log.text();
  }
  int released = 0;
  callback.onFilesToDownload(new CountedStrings(released));
  callback.onFilesToDownload(nullptr);
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(reports().empty());
}

TEST_F(PageReportsTest, aStopAskedBeforeTheRunsFirstReportIsAskedAgainThen)
{
  callback.stopRequested(); // the driver may not have begun the run: its stop could be lost
  EXPECT_EQ(driver.stops(), 0);
  callback.onStage(UPDATER_CHECKING_FAST);
  EXPECT_EQ(driver.stops(), 1);
  callback.onProgress(10, nullptr);
  EXPECT_EQ(driver.stops(), 1);

  // Once the run has reported, a stop reaches it: no second request.
  callback.stopRequested();
  callback.onProgress(20, nullptr);
  EXPECT_EQ(driver.stops(), 1);
}
