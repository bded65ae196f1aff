#include "windowTestSupport.h"

#include "pageView.h"
#include "support/testFiles.h"
#include "testPaths.h"

#include <fstream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

extern char **environ;

namespace
{
// How a run ended, as the download job tells onDone (its second argument).
constexpr int kRunCompleted = 0, kRunFailed = 1, kRunRestarted = 2, kRunStopped = 3;

// The statistics the view shows, each as "<label> <value>; ".
std::string statistics(const PageView &v)
{
  std::string shown;
  for (const PageStat &s : v.stats) shown += s.label + " " + s.value + "; ";
  return shown;
}

// The launcher's app pages over stand-ins of the launcher's natives: a game "galeward" whose
// download reports progress from a worker thread, or, where a test drives the reports itself,
// from the test. The page set carries the test probe: what the page shows is read from its log.
class AppPageTest : public PageHostWindowTest
{
protected:
  void SetUp() override
  {
    PageHostWindowTest::SetUp();
    test_files::write_file(programFolder_ + "/scapp.zip", test_files::read_file(kProbedScappZip));
    // The self-updater's stand-in records its arguments, its parent and the DMM variables.
    std::ofstream(programFolder_ + "/tresk")
        << "#!/bin/sh\n"
           "{ printf '%s\\n' \"$@\"; grep '^PPid:' /proc/$$/status;"
           " echo \"DMM_USER_ID=${DMM_USER_ID-unset} DMM_TOKEN=${DMM_TOKEN-unset}\"; } > record.tmp\n"
           "mv record.tmp record\n";
    chmod((programFolder_ + "/tresk").c_str(), 0755);
  }

  void TearDown() override
  {
    if (worker_.joinable()) worker_.join();
    PageHostWindowTest::TearDown();
  }

  PageHost &makeAppHost()
  {
    PageHostConfig config;
    config.childEnvironment = []
    {
      std::vector<std::string> env;
      for (char **e = environ; *e; e++) env.emplace_back(*e);
      env.emplace_back("DMM_USER_ID=7");
      env.emplace_back("DMM_TOKEN=one-time");
      return env;
    };
    PageHost &host = makeHost(config);
    serveResourcesFolder(programFolder_);
    host.registerNative("log", 1,
                        [this](const ScriptArgs &a)
                        {
                          log_ += a[0].toString() + "\n";
                          return ScriptValue(true);
                        });
    host.registerNative("getGameFolder", 0,
                        [this](const ScriptArgs &) { return ScriptValue::string(programFolder_ + "/"); });
    host.registerNative("getGameVersions", 1,
                        [this](const ScriptArgs &)
                        {
                          const ScriptValue answer = versions_;
                          // Reports the job makes while the launcher answers reach the page before
                          // the answer does.
                          if (whileAsked_) std::exchange(whileAsked_, nullptr)();
                          return answer;
                        });
    host.registerNative("hasCommandLineArg", 1, [](const ScriptArgs &) { return ScriptValue(false); });
    host.registerNative("getSettingsNotice", 0, [](const ScriptArgs &) { return ScriptValue::string(""); });
    host.registerNative("getConstants", 0,
                        [](const ScriptArgs &)
                        {
                          ScriptValue c = ScriptValue::makeMap();
                          const char *const stages[] = {
                              "UPDATER_CHECKING_FAST", "UPDATER_CHECKING",     "UPDATER_DOWNLOADING_TSP",
                              "UPDATER_RESPATCH",      "UPDATER_DOWNLOADING",  "UPDATER_PURIFYING",
                              "UPDATER_COPYING",       "UPDATER_UNINSTALLING", "UPDATER_SEEDING"};
                          for (int i = 0; i < 9; i++) c.set(stages[i], i);
                          c.set("UPDATER_ERROR", 0);
                          c.set("UPDATER_ERROR_HTTP", 2);
                          c.set("UPDATER_ERROR_DISK_SPACE", 4);
                          c.set("UPDATER_ERROR_TSP_DOWNLOAD", 8);
                          c.set("UPDATER_FORCE_RESTART", 1);
                          c.set("UPDATER_FORCE_FULL_CHECK", 2);
                          c.set("RUN_COMPLETED", kRunCompleted);
                          c.set("RUN_FAILED", kRunFailed);
                          c.set("RUN_RESTARTED", kRunRestarted);
                          c.set("RUN_STOPPED", kRunStopped);
                          c.set("current_exe_name", ScriptValue::string("hovlan"));
                          return c;
                        });
    host.registerNative("getConfig", 0,
                        [](const ScriptArgs &)
                        {
                          ScriptValue game = ScriptValue::makeMap();
                          game.set("project", ScriptValue::string("galeward", true));
                          game.set("tag", ScriptValue::string("", true));
                          game.set("bg_update", false);
                          ScriptValue download = ScriptValue::makeMap();
                          download.set("seed", true);
                          download.set("down_limit", true);
                          download.set("down_speed", 2048 * 1024);
                          ScriptValue settings = ScriptValue::makeMap();
                          settings.set("game", game);
                          settings.set("download", download);
                          return settings;
                        });
    host.registerNative("downloadGame", 6,
                        [this, &host](const ScriptArgs &a)
                        {
                          downloads_.push_back(a[0].toString());
                          onProgress_ = a[2];
                          onDone_ = a[3];
                          if (!reportOnStart_) return ScriptValue(true);
                          // The driver reports from its own threads.
                          if (worker_.joinable()) worker_.join();
                          worker_ =
                              std::thread([&host, onProgress = a[2]] { reportProgress(host, onProgress); });
                          return ScriptValue(true);
                        });
    return host;
  }

  // A report map with the three keys every report has.
  static ScriptValue report(double progress, int stage, int error)
  {
    ScriptValue r = ScriptValue::makeMap();
    if (progress < 0)
      r.set("progress", -1);
    else
      r.set("progress", progress);
    r.set("stage", stage);
    r.set("error", error);
    return r;
  }

  // A speed report of the downloading stage: the values with their unit keys, in the launcher's order.
  static ScriptValue speedReport(double progress, double speed, const char *speedUnit, double rest,
                                 const char *restUnit, double eta, const char *etaUnit, int peers)
  {
    ScriptValue r = report(progress, 4, -1);
    r.set("errorDesc", ScriptValue::string("", true));
    r.set("tspUpdated", true);
    r.set("p2pSpeedValue", speed);
    r.set("httpSpeedValue", speed);
    r.set("totalSpeedValue", speed * 2);
    r.set("uploadSpeedValue", speed);
    r.set("etaValue", eta);
    r.set("restSizeValue", rest);
    r.set("p2pSeeds", peers);
    r.set("httpSeeds", peers);
    for (const char *key : {"totalSpeedUnits", "p2pSpeedUnits", "httpSpeedUnits", "uploadSpeedUnits"})
      r.set(key, ScriptValue::string(speedUnit, true));
    r.set("restSizeUnits", ScriptValue::string(restUnit, true));
    r.set("etaUnits", ScriptValue::string(etaUnit, true));
    return r;
  }

  static void reportProgress(PageHost &host, const ScriptValue &onProgress)
  {
    host.invoke(onProgress, {report(-1, 4, -1)});
    ScriptValue r = report(0.42, 4, -1);
    r.set("errorDesc", ScriptValue::string("", true));
    r.set("tspUpdated", true);
    r.set("p2pSpeedValue", 3.5);
    r.set("httpSpeedValue", 1.2);
    r.set("totalSpeedValue", 4.7);
    r.set("uploadSpeedValue", 512);
    r.set("etaValue", 12.5);
    r.set("restSizeValue", 3.4);
    r.set("p2pSeeds", 12);
    r.set("httpSeeds", 2);
    r.set("totalSpeedUnits", ScriptValue::string("speed_mb", true));
    r.set("p2pSpeedUnits", ScriptValue::string("speed_mb", true));
    r.set("httpSpeedUnits", ScriptValue::string("speed_mb", true));
    r.set("uploadSpeedUnits", ScriptValue::string("speed_kb", true));
    r.set("restSizeUnits", ScriptValue::string("size_gb", true));
    r.set("etaUnits", ScriptValue::string("time_min", true));
    host.invoke(onProgress, {r});
  }

  // Loads the app page and runs the UI loop until its download has been asked for.
  void loadApp()
  {
    PageHost &host = makeAppHost();
    ASSERT_TRUE(host.load("this://app/main.htm"));
    host.show(false);
    ASSERT_TRUE(runUntil([&] { return !downloads_.empty(); }));
  }

  // Runs the UI loop until the page shows a view that satisfies the test; the last view logged.
  PageView waitView(const std::function<bool(const PageView &)> &test)
  {
    PageView last;
    runUntil(
        [&]
        {
          const std::vector<PageView> views = page_views(log_);
          if (!views.empty()) last = views.back();
          return !views.empty() && test(last);
        });
    return last;
  }

  // Runs the UI loop until the screen shows the window with that view of the page or a later one
  // (the marker the probe shows with the view, see pageView.h), then saves it as screenshot does: the
  // picture shows what the view reports, however late the screen follows the page. Fails naming the
  // view when no such frame came within kTestProgramWaitMs; nothing is saved then.
  ::testing::AssertionResult screenshotOf(const PageView &view, const std::string &name)
  {
    unlink(screenshotPath(name).c_str());
    std::optional<uint32_t> marker;
    if (!runUntil(
            [&]
            {
              marker = contentPixel(kViewMarkerX, kViewMarkerY);
              return marker && marker_shows(*marker, view);
            }))
      return ::testing::AssertionFailure()
             << name << ": " << view_not_shown(view, marker, kTestProgramWaitMs);
    screenshot(name);
    return ::testing::AssertionSuccess();
  }

  std::vector<std::string> downloads_;
  std::thread worker_;
  bool reportOnStart_ = true;
  ScriptValue onProgress_;
  ScriptValue onDone_;
  std::string log_;                  // the lines the page logged
  std::function<void()> whileAsked_; // runs once inside the next getGameVersions call
  ScriptValue versions_ = []
  {
    ScriptValue v = ScriptValue::makeMap();
    v.set("installed", ScriptValue::string("1.0.3", true));
    v.set("fetching", false);
    return v;
  }();
};
} // namespace

TEST_F(AppPageTest, startsTheSelfUpdaterAndShowsTheDownloadProgress)
{
  PageHost &host = makeAppHost();
  ASSERT_TRUE(host.load("this://app/main.htm"));
  host.show(false);
  const std::string record = programFolder_ + "/record";
  ASSERT_TRUE(runUntil([&] { return access(record.c_str(), F_OK) == 0 && !downloads_.empty(); }));
  EXPECT_EQ(test_files::read_file(record), std::string("-appid\nhovlan\n-localversion\n") + kLauncherVersion +
                                               "\n-execpath\nhovlan\n-conditional_gui_app_restart\nPPid:\t" +
                                               std::to_string(getpid()) +
                                               "\nDMM_USER_ID=7 DMM_TOKEN=one-time\n");
  EXPECT_EQ(downloads_, std::vector<std::string>{"galeward"});
  // The progress the job reported from its thread, in the page before the screenshot.
  const PageView progress = waitView([](const PageView &v) { return v.bar == "42%"; });
  EXPECT_EQ(progress.bar, "42%");
  EXPECT_TRUE(runUntil(windowDrawn));
  EXPECT_TRUE(screenshotOf(progress, "appPageDownloadProgress"));
}

TEST_F(AppPageTest, aRestartRequestOfTheSelfUpdaterQuitsTheLauncherAfterSayingWhy)
{
  PageHost &host = makeAppHost();
  // The page's quit is noted: on a loaded machine it may come while the test still looks at the page.
  auto quitAsked = std::make_shared<bool>(false);
  host.registerNative("quit", 0,
                      [quitAsked, &host](const ScriptArgs &)
                      {
                        *quitAsked = true;
                        host.quit(0);
                        return ScriptValue(true);
                      });
  ASSERT_TRUE(host.load("this://app/main.htm"));
  host.show(false);
  // The page watches the markers before it starts the self-updater.
  const std::string record = programFolder_ + "/record";
  ASSERT_TRUE(runUntil([&] { return access(record.c_str(), F_OK) == 0; }));
  ASSERT_TRUE(runUntil(windowDrawn));

  // As the self-updater writes it: beside, then renamed.
  const std::string request = programFolder_ + "/launcher_restart.rq";
  std::ofstream(request + ".tmp").close();
  ASSERT_EQ(rename((request + ".tmp").c_str(), request.c_str()), 0);
  // The player is told why the window goes away, so that nobody starts the launcher while it is away.
  const PageView view = waitView([](const PageView &v) { return !v.notice.empty(); });
  EXPECT_EQ(view.notice, "Updating the launcher\u2026 It will open again by itself in a moment.");
  // On the screen once its own background colour shows, unless the page quit first on a loaded machine.
  const uint32_t noticeBackground = 0x54451c;
  EXPECT_TRUE(runUntil([&] { return *quitAsked || windowShows(noticeBackground); }, kTestWaitMs));
  if (windowShows(noticeBackground)) screenshot("appPageUpdatingTheLauncher");
  EXPECT_TRUE(runUntil([&] { return *quitAsked; }));
  // Removed first: the self-updater starts the launcher again.
  EXPECT_NE(access(request.c_str(), F_OK), 0);
}

// The page shows the version whose files are all in place, and apart from it the one being fetched;
// a new stage, after which the game folder may hold another state, brings the versions anew.
TEST_F(AppPageTest, showsTheInstalledVersionApartFromTheOneBeingFetched)
{
  reportOnStart_ = false;
  versions_.set("installed", false);
  versions_.set("fetching", ScriptValue::string("1.0.4", true));
  loadApp();
  PageView view =
      waitView([](const PageView &v) { return v.installed == "not installed" && v.fetching == "1.0.4"; });
  EXPECT_EQ(view.installed, "not installed");
  EXPECT_EQ(view.fetching, "1.0.4");
  EXPECT_TRUE(runUntil(windowDrawn));
  EXPECT_TRUE(screenshotOf(view, "appPageVersionBeingFetched"));

  versions_.set("installed", ScriptValue::string("1.0.4", true));
  versions_.set("fetching", false);
  host_->invoke(onProgress_, {report(-1, 8, -1)}); // seeding: every file is in place
  view = waitView([](const PageView &v) { return v.installed == "1.0.4"; });
  EXPECT_EQ(view.installed, "1.0.4");
  EXPECT_EQ(view.fetching, "");

  // The job runs on while the page asks: its later reports and its end reach the page inside the
  // question. Neither the question's answer nor the report that asked may cover what they showed.
  versions_.set("installed", ScriptValue::string("1.0.4", true));
  versions_.set("fetching", ScriptValue::string("1.0.5", true));
  whileAsked_ = [this]
  {
    versions_.set("installed", ScriptValue::string("1.0.5", true));
    versions_.set("fetching", false);
    host_->invoke(onProgress_, {report(0.9, 4, -1)});
    host_->invoke(onDone_, {ScriptValue(3), ScriptValue(kRunStopped)});
  };
  host_->invoke(onProgress_, {report(0.1, 4, -1)}); // downloading: a new stage, the page asks
  waitView([](const PageView &v) { return v.stage.rfind("The update did not finish", 0) == 0; });
  runFor(500);
  view = page_views(log_).back();
  EXPECT_EQ(view.installed, "1.0.5");
  EXPECT_EQ(view.fetching, "");
  EXPECT_EQ(view.bar, "90%");
}

// The statistics stand in fixed columns: figures of any width leave every label where it was. The
// two speed-limit inputs start at the same place.
TEST_F(AppPageTest, statisticsLabelsAndSpeedLimitInputsKeepTheirPlace)
{
  reportOnStart_ = false;
  loadApp();
  EXPECT_TRUE(runUntil(windowDrawn));
  struct Moment
  {
    const char *name;
    ScriptValue report;
    const char *speed; // the total speed as the page shows it
  };
  const Moment moments[] = {
      {"appPageStatisticsNarrow", speedReport(0.1, 0, "speed_b", 2.5, "size_mb", 9, "time_sec", 0), "0 B/s"},
      {"appPageStatisticsWide",
       speedReport(0.6, 511.9, "speed_mb", 1023.5, "size_gb", 29.5, "time_day", 1234), "1023.8 MB/s"},
  };
  std::vector<std::vector<std::pair<int, int>>> places;
  for (const Moment &m : moments)
  {
    SCOPED_TRACE(m.name);
    host_->invoke(onProgress_, {m.report});
    const PageView view =
        waitView([&](const PageView &v) { return v.stat("Speed") && v.stat("Speed")->value == m.speed; });
    // The wait ends with the last view when none showed the speed: the places below are of this report.
    ASSERT_TRUE(view.stat("Speed"));
    ASSERT_EQ(view.stat("Speed")->value, m.speed);
    ASSERT_EQ(view.stats.size(), 7u);
    std::vector<std::pair<int, int>> at;
    for (const PageStat &s : view.stats) at.emplace_back(s.x, s.y);
    places.push_back(at);
    ASSERT_EQ(view.inputs.size(), 2u);
    EXPECT_GT(view.inputs[0], 0);
    EXPECT_EQ(view.inputs[0], view.inputs[1]);
    EXPECT_TRUE(screenshotOf(view, m.name));
  }
  EXPECT_EQ(places[0], places[1]);
}

// A run that did not finish says why in words: the error the job reported with its reason, or how
// the run ended when it reported none; never a bare exit code. Its statistics go: figures of a
// transfer that no longer runs would read as one under way.
TEST_F(AppPageTest, anUnfinishedRunNamesTheErrorAndItsReason)
{
  reportOnStart_ = false;
  loadApp();
  const std::string cleared = "Speed -; Peers -; Web seeds -; Upload -; Left -; Time left -; Sources -; ";
  host_->invoke(onProgress_, {speedReport(0.3, 1.1, "speed_mb", 23, "size_mb", 18, "time_sec", 2)});
  waitView([](const PageView &v) { return v.stat("Left") && v.stat("Left")->value == "23 MB"; });
  // Restarted: the run that follows shows figures of its own.
  host_->invoke(onDone_, {ScriptValue(3), ScriptValue(kRunRestarted)});
  EXPECT_EQ(
      statistics(waitView([](const PageView &v) { return v.stat("Left") && v.stat("Left")->value == "-"; })),
      cleared);
  host_->invoke(onProgress_, {speedReport(0.3, 1.1, "speed_mb", 23, "size_mb", 18, "time_sec", 2)});
  waitView([](const PageView &v) { return v.stat("Left") && v.stat("Left")->value == "23 MB"; });
  // Stopped without an error (the launcher closing).
  host_->invoke(onDone_, {ScriptValue(3), ScriptValue(kRunStopped)});
  PageView view =
      waitView([](const PageView &v) { return v.stage.rfind("The update did not finish", 0) == 0; });
  EXPECT_EQ(view.stage, "The update did not finish. It was stopped.");
  EXPECT_EQ(statistics(view), cleared);

  // The next run downloads, and then the disk fills up.
  host_->invoke(onProgress_, {speedReport(0.4, 1.1, "speed_mb", 23, "size_mb", 18, "time_sec", 2)});
  waitView([](const PageView &v) { return v.stat("Left") && v.stat("Left")->value == "23 MB"; });
  ScriptValue full = report(-1, -1, 4);
  full.set("errorDesc", ScriptValue::string("", true));
  host_->invoke(onProgress_, {full});
  view = waitView([&](const PageView &v) { return !v.error.empty(); });
  EXPECT_EQ(statistics(view), cleared);
  host_->invoke(onDone_, {ScriptValue(4), ScriptValue(kRunFailed)});
  view = waitView([&](const PageView &v)
                  { return v.stage.rfind("The update did not finish. There is", 0) == 0; });
  EXPECT_EQ(statistics(view), cleared);

  // The manifest could not be downloaded: the error line names it with the reason while the job
  // ends, then the stage line says it.
  ScriptValue error = report(-1, -1, 8);
  error.set("errorDesc", ScriptValue::string("Couldn't connect to server", true));
  host_->invoke(onProgress_, {error});
  const std::string said = "The file list of the game could not be downloaded (Couldn't connect to server).";
  view = waitView([&](const PageView &v) { return !v.error.empty(); });
  EXPECT_EQ(view.error, said);
  EXPECT_EQ(view.stage, "Stopped");
  host_->invoke(onDone_, {ScriptValue(4), ScriptValue(kRunFailed)});
  view = waitView([&](const PageView &v) { return v.stage != "Stopped"; });
  EXPECT_EQ(view.stage, "The update did not finish. " + said);
  EXPECT_EQ(view.error, "") << "said once";
  EXPECT_TRUE(runUntil(windowDrawn));
  EXPECT_TRUE(screenshotOf(view, "appPageUnfinishedRun"));
}

// A run that did not finish leaves its bar where the step it stopped in had come, never full as the
// end of a run that finished: a run that stopped after a step had ended (its files checked, then the
// version check failed; its download done, then stopped) shows an empty bar.
TEST_F(AppPageTest, theBarOfARunThatDidNotFinishShowsWhereItStopped)
{
  reportOnStart_ = false;
  loadApp();
  struct Case
  {
    const char *name;
    double share;       // the last progress the run reported
    int stage;          // in this stage
    const char *during; // the stage line it showed
    int error;          // the error the run reported; -1 for none
    int code, outcome;  // how the run ended
    const char *said;   // the stage line at its end
    const char *bar;
  };
  const Case cases[] = {
      {"stopped after its download", 1, 4, "Downloading", -1, 3, kRunStopped,
       "The update did not finish. It was stopped.", "0%"},
      {"failed after its check", 1, 0, "Checking files", 2, 4, kRunFailed,
       "The update did not finish. The update server could not be reached.", "0%"},
      {"failed in its download", 0.4, 4, "Downloading", 4, 4, kRunFailed,
       "The update did not finish. There is not enough free disk space.", "40%"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    host_->invoke(onProgress_, {report(c.share, c.stage, -1)});
    const std::string bar = std::to_string(int(c.share * 100)) + "%";
    waitView([&](const PageView &v) { return v.stage == c.during && v.bar == bar; });
    if (c.error >= 0) host_->invoke(onProgress_, {report(-1, -1, c.error)});
    host_->invoke(onDone_, {ScriptValue(c.code), ScriptValue(c.outcome)});
    const PageView view = waitView([&](const PageView &v) { return v.stage == c.said; });
    EXPECT_EQ(view.stage, c.said);
    EXPECT_EQ(view.bar, c.bar);
  }
}

// While the downloader cannot tell the time left (-1 seconds, as the first reports of a download
// carry it), the page says so instead of showing a negative time.
TEST_F(AppPageTest, anUnknownTimeLeftShowsAsUnknown)
{
  reportOnStart_ = false;
  loadApp();
  host_->invoke(onProgress_, {speedReport(0.05, 0, "speed_b", 2.8, "size_mb", -1, "time_sec", 0)});
  PageView view =
      waitView([](const PageView &v) { return v.stat("Left") && v.stat("Left")->value == "2.8 MB"; });
  ASSERT_NE(view.stat("Time left"), nullptr);
  EXPECT_EQ(view.stat("Time left")->value, "unknown");
  host_->invoke(onProgress_, {speedReport(0.5, 1, "speed_mb", 1.4, "size_mb", 9, "time_sec", 0)});
  view = waitView([](const PageView &v) { return v.stat("Left") && v.stat("Left")->value == "1.4 MB"; });
  EXPECT_EQ(view.stat("Time left")->value, "9 s");
}

// A Save is whole or nothing: when the launcher refuses one of the values, or cannot write the file,
// the page puts back the ones it had set, so the launcher keeps none of a Save the player was told did
// not happen (its close would write them).
TEST_F(AppPageTest, aSaveTheLauncherRefusesInPartLeavesItsSettingsAsTheyWere)
{
  reportOnStart_ = false;
  PageHost &host = makeAppHost();
  // The launcher's download settings as its natives keep them.
  const std::map<std::string, ScriptValue> stored = {{"seed", ScriptValue(true)},
                                                     {"down_limit", ScriptValue(false)},
                                                     {"down_speed", ScriptValue(512000)},
                                                     {"up_limit", ScriptValue(false)},
                                                     {"up_speed", ScriptValue(0)}};
  std::map<std::string, ScriptValue> download = stored;
  std::string refused;   // the value the launcher does not take
  bool written = true;   // whether saveCurrentConfig writes its file
  std::vector<std::string> sets; // "name=value" of each value the launcher took, in order
  host.registerNative("getConfig", 0,
                      [&](const ScriptArgs &)
                      {
                        ScriptValue values = ScriptValue::makeMap();
                        for (const auto &[name, value] : download) values.set(name, value);
                        ScriptValue settings = ScriptValue::makeMap();
                        settings.set("download", values);
                        return settings;
                      });
  host.registerNative("setConfigValue", 2,
                      [&](const ScriptArgs &a)
                      {
                        const std::string name = a[0].toString().substr(std::string("download/").size());
                        if (name == refused) return ScriptValue(false);
                        download[name] = a[1];
                        sets.push_back(name + "=" + a[1].toString());
                        return ScriptValue(true);
                      });
  host.registerNative("saveCurrentConfig", 0, [&](const ScriptArgs &) { return ScriptValue(written); });
  host.registerNative("getLastSaveFailure", 0,
                      [](const ScriptArgs &)
                      {
                        ScriptValue failure = ScriptValue::makeMap();
                        failure.set("file", ScriptValue::string("/games/settings.blk"));
                        failure.set("reason", ScriptValue::string("Read-only file system"));
                        return failure;
                      });
  ASSERT_TRUE(host.load("this://app/main.htm"));
  host.show(false);
  ASSERT_TRUE(runUntil([&] { return !downloads_.empty(); }));
  ASSERT_TRUE(runUntil(windowDrawn));

  struct Case
  {
    const char *name;
    std::vector<std::string> keys;
    std::string refused;
    bool written;
    std::vector<std::string> sets;
    std::string said;
  };
  const Case cases[] = {
      // From the start of the page: five Shift+Tabs reach the download limit's box, which is ticked;
      // four Tabs lead to "Save settings".
      {"the launcher refuses the download limit",
       {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space", "Tab", "Tab", "Tab", "Tab", "space"},
       "down_speed",
       true,
       {"seed=true", "down_limit=true", "seed=true", "down_limit=false"},
       "Could not save the settings: the launcher did not take download/down_speed."},
      // "Save settings" again, the limit still ticked.
      {"the file cannot be written",
       {"space"},
       "",
       false,
       {"seed=true", "down_limit=true", "down_speed=512000", "up_limit=false", "up_speed=0", "seed=true",
        "down_limit=false", "down_speed=512000", "up_limit=false", "up_speed=0"},
       "Could not save the settings to /games/settings.blk: Read-only file system."},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    refused = c.refused;
    written = c.written;
    sets.clear();
    ASSERT_TRUE(pressKeys(c.keys));
    const PageView view = waitView([&](const PageView &v) { return v.saved == c.said; });
    EXPECT_EQ(view.saved, c.said);
    EXPECT_EQ(sets, c.sets);
    EXPECT_EQ(download, stored);
  }
}

// A run that completes shows no speed or sources of its transfer, which has ended: whether the last
// report before the end carried them depends on how many status reports the download made. Seeding,
// when it follows, shows its own.
TEST_F(AppPageTest, aCompletedRunShowsNoFiguresOfTheEndedTransfer)
{
  reportOnStart_ = false;
  loadApp();
  host_->invoke(onProgress_, {speedReport(0.97, 1.1, "speed_mb", 23, "size_mb", 18, "time_sec", 2)});
  waitView([](const PageView &v) { return v.stat("Left") && v.stat("Left")->value == "23 MB"; });
  host_->invoke(onDone_, {ScriptValue(0), ScriptValue(kRunCompleted)});
  PageView view = waitView([](const PageView &v) { return v.stage == "The game is up to date"; });
  EXPECT_EQ(statistics(view), "Speed -; Peers -; Web seeds -; Upload -; Left 0 B; Time left 0 s; Sources -; ");
  EXPECT_EQ(view.bar, "100%");
  EXPECT_TRUE(runUntil(windowDrawn));
  EXPECT_TRUE(screenshotOf(view, "appPageCompletedRun"));

  // The seeding that follows a completed run reports its upload and its peers.
  ScriptValue seeding = speedReport(1, 0, "speed_b", 0, "size_b", 0, "time_sec", 3);
  seeding.set("stage", 8);
  host_->invoke(onProgress_, {seeding});
  view = waitView([](const PageView &v) { return v.stat("Sources") && v.stat("Sources")->value != "-"; });
  EXPECT_EQ(statistics(view), "Speed 0 B/s; Peers 0 B/s; Web seeds 0 B/s; Upload 0 B/s; Left 0 B; Time left 0 s; "
                              "Sources 3 peers, 3 web; ");
}
