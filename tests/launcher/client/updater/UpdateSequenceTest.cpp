// The update sequence run through tsUpdaterMain over a scripted downloader project and session:
// which actions run for which options and files, the exit code, the stages and errors reported,
// and what a stop does in each phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "support/tsLogCapture.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/tsdTypes.h"
#include "tessor2/session/Tessor2Result.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/tsUpdater.h"
#include "updaterFakes.h"
#include "updaterTestSupport.h"

namespace
{
using Cb = ITessor2DownloaderProjectCB;

// Project scripts.
// Checks report their end, then go idle: the job may already have started its next action then.
void checkOk(Cb &cb, FakeProject &)
{
  cb.onStatus(TSD_STATUS_CHECKING, TSD_STATUS_IDLE);
  cb.onProgress(50.0f);
  cb.onCheckOk();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cb.onStatus(TSD_STATUS_IDLE, TSD_STATUS_CHECKING);
}
void checkDiffers(Cb &cb, FakeProject &)
{
  cb.onStatus(TSD_STATUS_CHECKING, TSD_STATUS_IDLE);
  cb.onCheckDone(FakeProject::list({"a.bin"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cb.onStatus(TSD_STATUS_IDLE, TSD_STATUS_CHECKING);
}
// Checks, downloads, and goes idle once the job stops the project.
void download(Cb &cb, FakeProject &project)
{
  cb.onStatus(TSD_STATUS_CHECKING, TSD_STATUS_IDLE);
  cb.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_CHECKING);
  TsdDownloadStatus net{};
  net.httpRate = 1 << 20;
  cb.onNetStatus(&net);
  cb.onDownloadDone();
  if (project.waitStop()) cb.onStatus(TSD_STATUS_IDLE, TSD_STATUS_FINISHED);
}
// Downloads until the job stops the project.
void downloadForever(Cb &cb, FakeProject &project)
{
  cb.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_IDLE);
  if (project.waitStop()) cb.onStatus(TSD_STATUS_IDLE, TSD_STATUS_DOWNLOADING);
}
// Checks until the job stops the project.
void checkForever(Cb &cb, FakeProject &project)
{
  cb.onStatus(TSD_STATUS_CHECKING, TSD_STATUS_IDLE);
  cb.onProgress(10.0f);
  if (project.waitStop()) cb.onStatus(TSD_STATUS_IDLE, TSD_STATUS_CHECKING);
}
// The disk fills up during the download.
void diskFull(Cb &cb, FakeProject &)
{
  cb.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_IDLE);
  cb.onError(TSD_ERROR_SPACE);
  cb.onStatus(TSD_STATUS_IDLE, TSD_STATUS_DOWNLOADING);
}
// The disk fills up, and the download fails once more on its way to a stop.
void diskFullThenNetwork(Cb &cb, FakeProject &)
{
  cb.onStatus(TSD_STATUS_DOWNLOADING, TSD_STATUS_IDLE);
  cb.onError(TSD_ERROR_SPACE);
  cb.onError(TSD_ERROR_NETWORK);
  cb.onStatus(TSD_STATUS_IDLE, TSD_STATUS_DOWNLOADING);
}
void seedForever(Cb &cb, FakeProject &project)
{
  TsdDownloadStatus net{};
  cb.onNetStatus(&net);
  if (project.waitStop()) cb.onStatus(TSD_STATUS_IDLE, TSD_STATUS_SEEDING);
}
void purifyOk(Cb &cb, FakeProject &)
{
  cb.onPurifyDone();
}
void uninstallOk(Cb &cb, FakeProject &)
{
  cb.onUninstallDone();
}

// Stops the job at the first error it is told, as the launcher does.
class StoppingCallback final : public RecordingCallback
{
public:
  void onError(int error, const char *detail) override
  {
    RecordingCallback::onError(error, detail);
    tsUpdaterStop();
  }
};

struct Scenario
{
  const char *name;
  std::vector<std::string> args;
  bool manifest;           // the game's manifest is installed
  std::vector<bool> newer; // answers of the version checks
  std::map<std::string, FakeProject::Script> scripts;
  const char *stopWhen; // tsUpdaterStop once this is reported ("stage N") or logged; null for none
  int code;
  std::vector<std::string> starts; // the project actions started, in order
  std::vector<int> stages;
  std::vector<int> errors;
  const char *line;                          // a line the job logs, or null
  Tessor2Result version = Tessor2Result::OK; // the result of the version checks
  // The job's steps outside the project (FakeJob::steps), when the scenario names them.
  std::optional<std::vector<std::string>> steps = std::nullopt;
};

class UpdateSequenceTest : public testing::Test
{
protected:
  UpdateSequenceTest() { game = work.mkdir("game"); }

  // Runs the scenario's job on a thread of its own, stopping it once s.stopWhen is reached.
  int run(const Scenario &s, FakeJob &job, RecordingCallback &cb)
  {
    updaterOptions = TsUpdaterOptions(); // options carry over between runs of a process
    if (tsPathExists(game + "/game.tsp")) tsDeleteFile(game + "/game.tsp");
    if (s.manifest) work.write("game/game.tsp", "d4:tspd7:project4:gameee");
    std::vector<std::string> args = {"updater", "-p", "game", "-f", game};
    args.insert(args.end(), s.args.begin(), s.args.end());
    Args a(args);
    job.newer = s.newer;
    job.scripts = s.scripts;
    job.versionResult = s.version;
    FakeUpdater::Install install(job);
    std::atomic<int> code{-1};
    testing::internal::CaptureStdout();
    std::thread runner([&] { code = tsUpdaterMain(a.argv(), a.argc(), &cb); });
    const auto until = [](int seconds)
    { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds); };
    auto waitFor = [](std::chrono::steady_clock::time_point end, const std::function<bool()> &done)
    {
      while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return done();
    };
    if (s.stopWhen)
    {
      EXPECT_TRUE(waitFor(until(10), [&] { return reached(cb, s.stopWhen); })) << s.stopWhen;
      tsUpdaterStop();
    }
    // A job that does not end is stopped, so a regression fails here instead of hanging the test.
    if (!waitFor(until(10), [&] { return code.load() != -1; }))
    {
      ADD_FAILURE() << "the job did not end";
      tsUpdaterStop();
    }
    runner.join();
    out = testing::internal::GetCapturedStdout();
    return code;
  }

  // Runs the scenario's job and checks what the scenario names: the exit code, the actions started,
  // the stages and errors reported, the steps (when named) and a line logged ("GAME" in it stands for
  // the game folder).
  void runAndCheck(const Scenario &s, FakeJob &job, RecordingCallback &cb)
  {
    EXPECT_EQ(run(s, job, cb), s.code);
    EXPECT_EQ(starts(job), s.starts);
    EXPECT_EQ(cb.stages(), s.stages);
    EXPECT_EQ(errors(cb), s.errors);
    if (s.steps)
    {
      EXPECT_EQ(job.steps(), *s.steps);
    }
    if (s.line)
    {
      std::string line = s.line;
      if (size_t at = line.find("GAME"); at != std::string::npos) line.replace(at, 4, game);
      EXPECT_TRUE(cb.logged(line)) << line;
    }
  }

  static bool reached(const RecordingCallback &cb, const std::string &what)
  {
    const auto events = cb.events();
    return std::find(events.begin(), events.end(), what) != events.end() || cb.logged(what);
  }
  static std::vector<std::string> starts(const FakeJob &job)
  {
    std::vector<std::string> r;
    for (const std::string &call : job.projectCalls)
      if (call.rfind("start ", 0) == 0) r.push_back(call.substr(6));
    return r;
  }
  static std::vector<int> errors(const RecordingCallback &cb)
  {
    std::vector<int> r;
    for (const auto &e : cb.errors()) r.push_back(e.code);
    return r;
  }

  ScopedWorkFolder work;
  std::string game;
  std::string out;
};

TEST_F(UpdateSequenceTest, scenarios)
{
  const Scenario scenarios[] = {
      {"uninstall wins over every other option",
       {"--uninstall", "1", "-c", "-fc", "--seed"},
       true,
       {true},
       {{"uninstall", uninstallOk}},
       nullptr,
       0,
       {"uninstall"},
       {UPDATER_UNINSTALLING},
       {},
       "Uninstall complete"},
      {"noversion without a manifest",
       {"-nv"},
       false,
       {},
       {},
       nullptr,
       4,
       {},
       {},
       {UPDATER_ERROR_TSP},
       "File GAME/game.tsp doesn't exist"},
      {"noversion with files that differ",
       {"-nv"},
       true,
       {},
       {{"check", checkDiffers}},
       nullptr,
       4,
       {"check"},
       {UPDATER_CHECKING_FAST},
       {UPDATER_ERROR},
       "Fast check failed (or skipped) but game update suppressed, nothing to do"},
      {"current files",
       {},
       true,
       {false},
       {{"check", checkOk}},
       nullptr,
       0,
       {"check"},
       {UPDATER_CHECKING_FAST},
       {},
       nullptr},
      {"current files with clear: purify decides",
       {"-c"},
       true,
       {false},
       {{"check", checkOk}, {"purify", purifyOk}},
       nullptr,
       0,
       {"check", "purify"},
       {UPDATER_CHECKING_FAST, UPDATER_PURIFYING},
       {},
       "Purify complete"},
      {"force_check skips the fast check",
       {"-fc"},
       true,
       {false},
       {{"update", download}},
       nullptr,
       0,
       {"update"},
       {UPDATER_CHECKING, UPDATER_DOWNLOADING},
       {},
       "Fast check was skipped by config value"},
      {"files that differ get the full update",
       {},
       true,
       {false},
       {{"check", checkDiffers}, {"update", download}},
       nullptr,
       0,
       {"check", "update"},
       {UPDATER_CHECKING_FAST, UPDATER_CHECKING, UPDATER_DOWNLOADING},
       {},
       "Download complete"},
      {"no manifest: downloaded, then the full update",
       {},
       false,
       {},
       {{"update", download}},
       nullptr,
       0,
       {"update"},
       {UPDATER_CHECKING, UPDATER_DOWNLOADING},
       {},
       nullptr},
      {"a newer version with clear: update, then purify",
       {"-c"},
       true,
       {true, false},
       {{"update", download}, {"purify", purifyOk}},
       nullptr,
       0,
       {"update", "purify"},
       {UPDATER_CHECKING, UPDATER_DOWNLOADING, UPDATER_PURIFYING},
       {},
       nullptr},
      {"a failed version check: the installed files are checked, then the run fails",
       {},
       true,
       {true},
       {{"check", checkOk}},
       nullptr,
       4,
       {"check"},
       {UPDATER_CHECKING_FAST},
       {UPDATER_ERROR_HTTP},
       "Couldn't complete all necessary updater actions",
       Tessor2Result::TIMEOUT},
      {"onlychanged without a previous manifest",
       {"-oc"},
       true,
       {false},
       {{"check", checkOk}},
       nullptr,
       4,
       {},
       {},
       {UPDATER_ERROR_TSP},
       "File GAME/game_old.tsp doesn't exist"},
      {"current files, then seeding until stopped",
       {"--seed"},
       true,
       {false},
       {{"check", checkOk}, {"seed", seedForever}},
       "stage 8",
       0,
       {"check", "seed"},
       {UPDATER_CHECKING_FAST, UPDATER_SEEDING},
       {},
       nullptr},
      {"a downloader error fails the update",
       {},
       false,
       {},
       {{"update", diskFull}},
       nullptr,
       4,
       {"update"},
       {UPDATER_DOWNLOADING},
       {UPDATER_ERROR_DISK_SPACE},
       "\nAn error occured: the disk is full"},
      {"a stop during the fast check: no other action starts, nor any other step",
       {},
       true,
       {false},
       {{"check", checkForever}},
       "progress 10",
       4,
       {"check"},
       {UPDATER_CHECKING_FAST},
       {},
       nullptr,
       Tessor2Result::OK,
       std::vector<std::string>{}},
      {"a stop during the update",
       {},
       false,
       {},
       {{"update", downloadForever}},
       "stage 4",
       4,
       {"update"},
       {UPDATER_DOWNLOADING},
       {},
       "Couldn't complete all necessary updater actions"},
      {"with seed, a stop after the download counts as success",
       {"--seed"},
       false,
       {},
       {{"update", download}},
       "Will seed after download",
       0,
       {"update"},
       {UPDATER_CHECKING, UPDATER_DOWNLOADING},
       {},
       "Will seed after download"},
  };
  for (const Scenario &s : scenarios)
  {
    SCOPED_TRACE(s.name);
    FakeJob job;
    RecordingCallback cb;
    runAndCheck(s, job, cb);
    // Whatever happened, the run released what it created.
    EXPECT_TRUE(job.downloaderReleased);
    EXPECT_TRUE(job.sessionReleased);
  }
}

TEST_F(UpdateSequenceTest, initAppliesTheOptionsToTheDownloaderAndTheProject)
{
  work.write("old.tsp", "d4:tspd7:project4:gameee");
  const Scenario s = {"init",
                      {"--down_speed", "2048", "--no_utp", "--no_peer_exchange", "-ap", "-oc", "-op", "-o",
                       work.file("old.tsp"), "-ie", "tool.exe", "-nv"},
                      true,
                      {},
                      {{"check", checkOk}},
                      nullptr,
                      0,
                      {"check"},
                      {UPDATER_CHECKING_FAST},
                      {},
                      nullptr};
  FakeJob job;
  RecordingCallback cb;
  ASSERT_EQ(run(s, job, cb), 0);
  EXPECT_EQ(job.settings, (std::vector<std::string>{"down 2048", "up 0", "utp off", "dht on", "pex off",
                                                    "tex on", "openProject game " + game}));
  const std::string exe = tsPathJoin(tsPathGetParent(tsGetExePath()), "tool.exe");
  const std::vector<std::string> expected = {"setPreviousTsp " + work.file("old.tsp"),
                                             "setPackRequestFolder " + game + "/content",
                                             "enableAllPacks",
                                             "setOnlyChanged",
                                             "setOnlyPacks",
                                             "addIgnoredExe " + exe,
                                             "start check"};
  EXPECT_EQ(job.projectCalls, expected);
  EXPECT_TRUE(cb.logged("Using " + work.file("old.tsp") + " to compare with game.tsp"));
  EXPECT_TRUE(job.checks.empty()); // noversion: no version check
}

TEST_F(UpdateSequenceTest, aMissingPreviousManifestFailsInitBeforeTheSessionIsCreated)
{
  const Scenario s = {"missing old_tsp",
                      {"-oc", "-o", work.file("nowhere.tsp")},
                      true,
                      {},
                      {},
                      nullptr,
                      2,
                      {},
                      {},
                      {UPDATER_ERROR_TSP},
                      nullptr};
  FakeJob job;
  RecordingCallback cb;
  EXPECT_EQ(run(s, job, cb), TS_UPDATER_INIT_FAILED);
  EXPECT_EQ(errors(cb), std::vector<int>{UPDATER_ERROR_TSP});
  EXPECT_TRUE(cb.logged("File " + work.file("nowhere.tsp") + " doesn't exist"));
  EXPECT_TRUE(cb.logged("Couldn't init updater"));
  EXPECT_TRUE(job.downloaderReleased);
  EXPECT_FALSE(job.sessionReleased); // never created
}

TEST_F(UpdateSequenceTest, purifyKeepsTheStatusFileAndTheKeepList)
{
  const Scenario s = {"purify",
                      {"-c", "-cc", "saves/profile.blk"},
                      true,
                      {false},
                      {{"check", checkOk}, {"purify", purifyOk}},
                      nullptr,
                      0,
                      {"check", "purify"},
                      {UPDATER_CHECKING_FAST, UPDATER_PURIFYING},
                      {},
                      nullptr};
  FakeJob job;
  RecordingCallback cb;
  ASSERT_EQ(run(s, job, cb), 0);
  const auto &keep = job.purifyKeep;
  for (const std::string &path : {game + "/content/game.blk", game + "/saves/profile.blk", tsGetExePath()})
    EXPECT_NE(std::find(keep.begin(), keep.end(), path), keep.end()) << path;
}

// With clear on, a version published while the job brought the game in line with its manifest is
// found by the check after the update: the job starts over in the same call, with the same options, and
// its exit code is the last run's. The run that starts over finds the version newer, installs it and
// purifies. A package master whose answer goes back and forth sends the job round three times at most;
// the last run then purifies after the manifest it has.
TEST_F(UpdateSequenceTest, aVersionPublishedDuringTheUpdateStartsTheJobOverWithTheSameOptions)
{
  struct Case
  {
    Scenario scenario;
    int runs;
    size_t checks; // version checks of the whole job
  };
  const Case cases[] = {
      // No manifest: no version to compare, so the session is not asked; the manifest is downloaded and
      // installed; after the update the check finds a newer one.
      {{"once",
        {"-c"},
        false,
        {true, true},
        {{"update", download}, {"purify", purifyOk}},
        nullptr,
        0,
        {"update", "update", "purify"},
        {UPDATER_CHECKING, UPDATER_DOWNLOADING, UPDATER_CHECKING, UPDATER_DOWNLOADING, UPDATER_PURIFYING},
        {},
        "A newer version was published during the update: the job starts over",
        Tessor2Result::OK,
        // The status file is written once the update's own check has found the files' states (as it
        // begins to download), and when the download is done.
        std::vector<std::string>{"updateTsp", "clearCacheFolders", "setupTsload", "saveTspStatus",
                                 "saveTspStatus", "clearCacheFolders", "updateTsp", "setupTsload",
                                 "saveTspStatus", "saveTspStatus"}},
       2,
       2},
      {{"a version check that goes back and forth",
        {"-c"},
        true,
        {false, true, false, true, false, true, false, true},
        {{"check", checkDiffers}, {"update", download}, {"purify", purifyOk}},
        nullptr,
        0,
        {"check", "update", "check", "update", "check", "update", "check", "update", "purify"},
        {UPDATER_CHECKING_FAST, UPDATER_CHECKING, UPDATER_DOWNLOADING, UPDATER_CHECKING_FAST, UPDATER_CHECKING,
         UPDATER_DOWNLOADING, UPDATER_CHECKING_FAST, UPDATER_CHECKING, UPDATER_DOWNLOADING, UPDATER_CHECKING_FAST,
         UPDATER_CHECKING, UPDATER_DOWNLOADING, UPDATER_PURIFYING},
        {},
        "A newer version was published again: this run does not start over once more"},
       4,
       8},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.scenario.name);
    FakeJob job;
    // The manifest step installs a manifest, which the later version checks compare.
    job.onUpdateTsp = [this] { work.write("game/game.tsp", "d4:tspd7:project4:gameee"); };
    RecordingCallback cb;
    runAndCheck(c.scenario, job, cb);
    EXPECT_EQ(job.runs, c.runs);
    EXPECT_EQ(job.checks.size(), c.checks);
    // Every run works on the same game with the same options.
    EXPECT_EQ(std::count(job.settings.begin(), job.settings.end(), "openProject game " + game), c.runs);
    EXPECT_TRUE(job.downloaderReleased);
    EXPECT_TRUE(job.sessionReleased);
  }
}

// A stop aborts the request under way, which then fails: that failure is the stop, not an error of
// the run. Nothing is reported or printed, and the run, stopped during its sequence, ends with 4. An
// error told before the stop stays the run's (the launcher stops the job
// at the first error it is told), and what the stop brings about afterwards is not told. After a stop
// the sequence starts no further step: no clean-up, no status file written from states nothing
// determined, no request.
TEST_F(UpdateSequenceTest, whatAStopBringsAboutIsNoErrorOfTheRunAndNoFurtherStep)
{
  struct Case
  {
    Scenario scenario;
    bool versionWaits, tspWaits;
  };
  const char *const waiting = "FakeSession: waiting for the stop";
  const Case cases[] = {
      {{"the manifest download the stop aborts",
        {},
        false,
        {},
        {},
        waiting,
        4,
        {},
        {UPDATER_DOWNLOADING_TSP},
        {},
        "Not reported, a side effect of the stop: UPDATER_ERROR_TSP_DOWNLOAD (the manifest could not be "
        "downloaded (Operation was aborted by an application callback))",
        Tessor2Result::OK,
        std::vector<std::string>{"updateTsp"}},
       false,
       true},
      {{"the version check the stop aborts",
        {},
        true,
        {},
        {{"check", checkOk}},
        waiting,
        4,
        {},
        {},
        {},
        nullptr,
        Tessor2Result::OK,
        std::vector<std::string>{}},
       true,
       false},
      {{"an error before the stop, then what the stop brings about",
        {"-fc"},
        true,
        {},
        {{"update", diskFullThenNetwork}},
        nullptr,
        4,
        {"update"},
        {UPDATER_DOWNLOADING},
        {UPDATER_ERROR_DISK_SPACE},
        "Couldn't complete all necessary updater actions",
        Tessor2Result::OK,
        std::vector<std::string>{"clearCacheFolders", "setupTsload", "saveTspStatus"}},
       false,
       false},
  };
  for (const Case &c : cases)
  {
    const Scenario &s = c.scenario;
    SCOPED_TRACE(s.name);
    FakeJob job;
    job.realUpdateTsp = true;
    job.versionWaitsForStop = c.versionWaits;
    job.tspWaitsForStop = c.tspWaits;
    StoppingCallback cb;
    runAndCheck(s, job, cb);
    EXPECT_EQ(out.find("An error occured") == std::string::npos, s.errors.empty()) << out;
    EXPECT_EQ(out.find("Warning: download routine"), std::string::npos) << out;
  }
}

// A version check without an answer leaves open whether a newer version exists: it is no "no newer
// version". The installed game is checked, and repaired from its installed manifest where files differ,
// never seeded (the launcher would take the seeding for the run's end), and the run then fails with one
// HTTP error naming the package master and why, told last (the launcher stops the job at the first
// error it is told). A manifest downloaded in the run tells the version after all.
TEST_F(UpdateSequenceTest, aVersionCheckWithoutAnAnswerFailsTheRunOnceTheFilesAreChecked)
{
  const std::string master = tsDeploymentValue(TsDeployRole::PackageMaster);
  struct Case
  {
    Scenario scenario;
    std::string failure; // the session's reason
    std::string detail;  // of the HTTP error; empty: none reported
  };
  const Case cases[] = {
      {{"files current, seeding asked for",
        {"--seed"},
        true,
        {},
        {{"check", checkOk}, {"seed", seedForever}},
        nullptr,
        4,
        {"check"},
        {UPDATER_CHECKING_FAST},
        {UPDATER_ERROR_HTTP},
        nullptr,
        Tessor2Result::FAIL},
       "Couldn't connect to server",
       "the version check at the package master " + master + " failed: Couldn't connect to server"},
      {{"files that differ are repaired, still without seeding",
        {"--seed"},
        true,
        {},
        {{"check", checkDiffers}, {"update", download}},
        nullptr,
        4,
        {"check", "update"},
        {UPDATER_CHECKING_FAST, UPDATER_CHECKING, UPDATER_DOWNLOADING},
        {UPDATER_ERROR_HTTP},
        "Download complete",
        Tessor2Result::TIMEOUT},
       "",
       "the version check at the package master " + master +
           " failed: " + tsResultCodeName(Tessor2Result::TIMEOUT, false)},
      {{"an error of the run's own says enough",
        {},
        true,
        {},
        {{"check", checkDiffers}, {"update", diskFull}},
        nullptr,
        4,
        {"check", "update"},
        {UPDATER_CHECKING_FAST, UPDATER_DOWNLOADING},
        {UPDATER_ERROR_DISK_SPACE},
        nullptr,
        Tessor2Result::FAIL},
       "Couldn't connect to server",
       ""},
      {{"no manifest: the one downloaded tells the version",
        {},
        false,
        {},
        {{"update", download}},
        nullptr,
        0,
        {"update"},
        {UPDATER_CHECKING, UPDATER_DOWNLOADING},
        {},
        nullptr,
        Tessor2Result::FAIL},
       "Couldn't connect to server",
       ""},
  };
  for (const Case &c : cases)
  {
    const Scenario &s = c.scenario;
    SCOPED_TRACE(s.name);
    FakeJob job;
    job.versionFailure = c.failure;
    RecordingCallback cb;
    runAndCheck(s, job, cb);
    if (c.detail.empty()) continue;
    ASSERT_FALSE(cb.errors().empty());
    EXPECT_EQ(cb.errors().back().detail, c.detail);
    // Told last, after the files were checked.
    EXPECT_EQ(cb.events().back(), "error " + std::to_string(UPDATER_ERROR_HTTP) + " " + c.detail);
    EXPECT_NE(out.find("An error occured: " + c.detail), std::string::npos) << out;
  }
}

} // namespace
