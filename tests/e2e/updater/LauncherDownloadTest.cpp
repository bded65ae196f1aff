// The launcher's download job running the real updater driver in the launcher's process against the
// loopback services: what the page is told, what lands in the game folder, and the shutdown stop.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine2/ioSys/dataBlock.h"
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/launcherConfig.h"
#include "hovlan/launcher/updaterArgs.h"
#include "hovlan/launcher/updaterJob.h"
#include "launcher/client/hovlan/launcher/downloadJob/pageRecorder.h"
#include "support/engineLogCapture.h"
#include "support/testFiles.h"
#include "support/testWait.h"
#include "tools/gameMaker/gameMaker.h"
#include "updater/IUpdaterCallback.h"
#include "updaterServices.h"

namespace
{
// The launcher's state for a game in the services' game folder, with the services' hosts in the
// environment the in-process driver reads, and a page that records what the job tells it.
class LauncherDownloadTest : public ::testing::Test
{
protected:
  explicit LauncherDownloadTest(int webSeedRate = 0) : services(UpdaterServices::kGameSize, webSeedRate) {}

  // The driver reads the services' hosts from the environment once per process; ctest runs every
  // case in a process of its own.
  void SetUp() override
  {
    for (const std::string &e : services.environment())
    {
      const size_t eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    DataBlock::fatalIfFileMissing = false;
    DataBlock::fatalIfLoadFails = false;
    DataBlock::fatalIfWrongType = false;
    DataBlock::fatalIfParamMissing = false;
    DataBlock::allowTypeChangeOnSet = true;
    std::filesystem::create_directories(services.gameFolder());
    app::updater_folder = services.gameFolder();
    app::game_folder = services.gameFolder();
    app::resources_folder = services.dir().path();
    app::settings_path = services.dir().file("settings.blk");
    // Nothing of the machine's own: no DHT, no uTP.
    setDownload("no_dht:b=yes\nno_utp:b=yes\nseed:b=no\n");
  }

  void TearDown() override { app::stop_libupdater(); }

  void setDownload(const std::string &text)
  {
    const std::string blk = "download{\n" + text + "}\n";
    auto values = std::make_unique<DataBlock>();
    ASSERT_TRUE(values->loadTextBytes(blk.data(), int(blk.size()), "settings.blk"));
    app::launcher_config.values = std::move(values);
  }

  // Delivers the page's calls until the done function has been called, for up to ms.
  bool waitDone(int ms = 60000)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (page.argsOf("done").empty())
    {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !page.waitCalls(page.calls.size() + 1, int(left.count()))) return false;
    }
    return true;
  }

  // Delivers the page's calls until a progress report of the stage has arrived.
  bool waitStage(int stage, int ms = 30000)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (size_t seen = 0;;)
    {
      const std::vector<ScriptValue> reports = page.argsOf("progress");
      for (; seen < reports.size(); seen++)
        if (const ScriptValue *s = reports[seen].get("stage"); s && *s == ScriptValue(stage)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !page.waitCalls(page.calls.size() + 1, int(left.count()))) return false;
    }
  }

  void download() { app::start_updater_thread("game", "", page.function("progress"), page.function("done"), {}, 0); }

  UpdaterServices services;
  PageRecorder page;
};

// The web seed sends slowly, so the download lasts long enough for speed reports and a stop.
class LauncherSlowDownloadTest : public LauncherDownloadTest
{
protected:
  LauncherSlowDownloadTest() : LauncherDownloadTest(128 * 1024) {}
};

bool isSymbolStarting(const ScriptValue *value, const std::string &prefix)
{
  return value && value->isString() && value->toString().rfind(prefix, 0) == 0;
}
} // namespace

TEST_F(LauncherDownloadTest, installsTheGameTellingThePageAndUpdatesItToANewVersion)
{
  ASSERT_TRUE(services.publish(1)) << services.problem;
  download();
  ASSERT_TRUE(waitDone()) << page.calls.size() << " calls";
  EXPECT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(0)});
  std::string why;
  EXPECT_TRUE(services.gameMatches(1, &why)) << why;
  bool downloading = false;
  for (const ScriptValue &r : page.argsOf("progress"))
    if (const ScriptValue *s = r.get("stage"); s && *s == ScriptValue(int(UPDATER_DOWNLOADING))) downloading = true;
  EXPECT_TRUE(downloading);
  for (const ScriptValue &r : page.argsOf("progress")) EXPECT_EQ(*r.get("error"), ScriptValue(-1));

  // A new version: the next request brings the folder up to it.
  ASSERT_TRUE(services.publish(2)) << services.problem;
  const size_t before = page.calls.size();
  download();
  ASSERT_TRUE(page.waitCalls(before + 1));
  const auto doneCount = [&] { return page.argsOf("done").size(); };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (doneCount() < 2 && std::chrono::steady_clock::now() < end) page.waitCalls(page.calls.size() + 1, 1000);
  ASSERT_EQ(page.argsOf("done"), (std::vector<ScriptValue>{ScriptValue(0), ScriptValue(0)}));
  EXPECT_TRUE(services.gameMatches(2, &why)) << why;
}

// The player's updater.blk in the launcher's working folder asks for files that are not the game's to
// be removed (clear). Version 2 is published while the launcher repairs the installed version 1 (the
// package master names version 1 to the run's first check, version 2 to every later one): the driver
// starts the job over in the launcher's process, with the launcher's arguments, and the page is told
// the run's end once, when version 2 is installed and the stray file gone.
TEST_F(LauncherDownloadTest, aVersionPublishedDuringARepairIsInstalledByTheSameRun)
{
  ASSERT_TRUE(services.publish(1)) << services.problem;
  download();
  ASSERT_TRUE(waitDone()) << page.calls.size() << " calls";
  ASSERT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(0)});
  std::filesystem::remove(services.file(sampleGameFiles(UpdaterServices::kGameSize, 1).front().path));
  test_files::write_file(services.file("stray.txt"), "not the game's");
  ASSERT_TRUE(services.publish(2)) << services.problem;
  services.web().sequence("/tsitem/get_version.php", {{.body = "1\n"}, {.body = "2\n"}});
  const size_t checked = services.web().requests("/tsitem/get_version.php").size();
  const std::string home = std::filesystem::current_path();
  std::filesystem::create_directories(services.dir().file("work"));
  test_files::write_file(services.dir().file("work/updater.blk"), "clear:b=yes\n");
  std::filesystem::current_path(services.dir().file("work"));

  EngineLogCapture log;
  download();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (page.argsOf("done").size() < 2 && std::chrono::steady_clock::now() < end)
    page.waitCalls(page.calls.size() + 1, 1000);
  std::filesystem::current_path(home);
  EXPECT_EQ(page.argsOf("done"), (std::vector<ScriptValue>{ScriptValue(0), ScriptValue(0)}));
  std::string why;
  EXPECT_TRUE(services.gameMatches(2, &why)) << why;
  EXPECT_FALSE(std::filesystem::exists(services.file("stray.txt")));
  EXPECT_TRUE(log.contains("[libupdater] A newer version was published during the update: the job starts over"))
      << log.text();
  EXPECT_EQ(services.web().requests("/tsitem/get_version.php").size(), checked + 3);
}

// A limit below 0 in the settings (a page that did not check its box wrote one) is no limit, as 0 is:
// the driver's reader would take "-5120" for a switch and set a limit of 1 byte per second.
TEST_F(LauncherDownloadTest, aSpeedLimitBelowZeroInTheSettingsIsNoLimit)
{
  setDownload("no_dht:b=yes\nno_utp:b=yes\nseed:b=no\ndown_limit:b=yes\ndown_speed:i=-5120\nup_limit:b=yes\n"
              "up_speed:i=-1\n");
  ASSERT_TRUE(services.publish(1)) << services.problem;
  EngineLogCapture log;
  download();
  ASSERT_TRUE(waitDone()) << page.calls.size() << " calls";
  EXPECT_EQ(page.argsOf("done"), std::vector<ScriptValue>{ScriptValue(0)});
  std::string why;
  EXPECT_TRUE(services.gameMatches(1, &why)) << why;
  EXPECT_TRUE(log.contains("Set download limit to 0 (0.00 MB/sec)")) << log.text();
  EXPECT_TRUE(log.contains("Set upload limit to 0 (0.00 MB/sec)")) << log.text();
}

// The driver's stop aborts the request under way, the file list's that the package master holds here.
// What that brings about is the stop the launcher asked for, never an error of the run: the run the
// player restarts ends as restarted, the one the shutdown stops as stopped (a background launcher then
// ends with 0), and the page is told no error.
TEST_F(LauncherDownloadTest, aStopThatAbortsTheFileListRequestIsNoFailureOfTheRun)
{
  ASSERT_TRUE(services.publish(1)) << services.problem;
  TestGate held;
  services.web().reply("/tsitem/get_tsp.php", {.status = 503, .gate = held});
  const auto fileListAsked = [&](size_t times)
  {
    return testWaitFor(30000, [&] { return services.web().requests("/tsitem/get_tsp.php").size() >= times; });
  };
  download();
  ASSERT_TRUE(fileListAsked(1));
  // Restart, as the page's button asks for it: the run it stops ends, and the next one asks again.
  app::start_updater_thread("game", "", page.function("progress"), page.function("done"), {},
                            app::UPDATER_FORCE_RESTART);
  ASSERT_TRUE(fileListAsked(2));
  app::stop_libupdater();
  page.waitCalls(page.calls.size() + 1, 2000);

  const std::vector<ScriptValue> outcomes = page.secondArgsOf("done");
  EXPECT_EQ(outcomes, (std::vector<ScriptValue>{ScriptValue(int32_t(app::RunOutcome::Restarted)),
                                                ScriptValue(int32_t(app::RunOutcome::Stopped))}));
  // The driver's exit code of a stop during its sequence: the outcome, not the code, tells the stop.
  EXPECT_EQ(page.argsOf("done"), (std::vector<ScriptValue>{ScriptValue(4), ScriptValue(4)}));
  EXPECT_EQ(app::updater_job_outcome(), app::RunOutcome::Stopped);
  for (const ScriptValue &r : page.argsOf("progress")) EXPECT_EQ(*r.get("error"), ScriptValue(-1));
  EXPECT_FALSE(std::filesystem::exists(services.file("game.tsp")));
}

TEST_F(LauncherSlowDownloadTest, speedReportsCarryUnitsAndTheShutdownStopsTheDownload)
{
  ASSERT_TRUE(services.publish(1)) << services.problem;
  download();
  ASSERT_TRUE(waitStage(UPDATER_DOWNLOADING)) << page.calls.size() << " calls";
  // Speed reports come every fourth status report of the download.
  std::vector<ScriptValue> reports;
  const auto speedReport = [&]() -> const ScriptValue *
  {
    reports = page.argsOf("progress");
    for (const ScriptValue &r : reports)
      if (r.get("totalSpeedUnits")) return &r;
    return nullptr;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!speedReport() && std::chrono::steady_clock::now() < end) page.waitCalls(page.calls.size() + 1, 1000);
  const ScriptValue *report = speedReport();
  ASSERT_NE(report, nullptr) << "no speed report";
  for (const char *key : {"totalSpeedUnits", "p2pSpeedUnits", "httpSpeedUnits", "uploadSpeedUnits"})
    EXPECT_TRUE(isSymbolStarting(report->get(key), "speed_")) << key;
  EXPECT_TRUE(isSymbolStarting(report->get("restSizeUnits"), "size_"));
  EXPECT_TRUE(isSymbolStarting(report->get("etaUnits"), "time_"));
  EXPECT_NE(report->get("etaValue"), nullptr);
  ASSERT_TRUE(page.argsOf("done").empty()) << "the download ended before the stop";

  // Shutdown in the middle of the download: the job stops, the settings are saved.
  EngineLogCapture log;
  app::stop_libupdater();
  EXPECT_TRUE(log.contains("Stopping libupdater...")) << log.text();
  EXPECT_TRUE(log.contains("Stopped for ")) << log.text();
  EXPECT_TRUE(std::filesystem::exists(services.dir().file("settings.blk")));
  page.waitCalls(page.calls.size() + 1, 2000);
  const std::vector<ScriptValue> done = page.argsOf("done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NE(done[0], ScriptValue(0));
}
