// The launcher window's script functions, called as the page calls them (the headless page host's
// call path); Steam is the stand-in Steam library of the Steam support's tests, and the download job
// runs a stand-in of the updater driver.
#include "hovlan/launcher/LauncherWindow.h"
#include "hovlan/launcher/internal/updaterJobTesting.h"
#include "hovlan/launcher/launcherWatchdog.h"
#include "hovlan/launcher/updaterJob.h"
#include "hovlan/pageHost/HeadlessPageHost.h"
#include "hovlan/steam/steamApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "downloadJob/stubDriver.h"
#include "fakeSteam/fakeSteamLibrary.h"
#include "launcherTestState.h"
#include "support/bt/TestManifest.h"
#include "support/engineLogCapture.h"
#include "support/scopedEnv.h"
#include "support/scriptValuePrint.h"
#include "support/testFiles.h"
#include "tessor2/base/TsWatchdog.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

namespace
{
// Works in another folder while in scope.
class ScopedCwd
{
public:
  explicit ScopedCwd(const std::string &folder) : old_(std::filesystem::current_path())
  {
    std::filesystem::current_path(folder);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

private:
  std::filesystem::path old_;
};

class LauncherWindowTest : public LauncherStateTest
{
protected:
  void SetUp() override
  {
    LauncherStateTest::SetUp();
    zips = makeZips();
    std::filesystem::copy_file(zips + "/scapp.zip", dir.file("scapp.zip"));
    std::filesystem::create_directories(dir.file("packs"));
    std::filesystem::copy_file(zips + "/pack.zip", dir.file("packs/game.zip"));
    // Background updates register with the agent in the user's folders: here, temporary ones.
    for (const char *name : {"home", "data", "config", "runtime"})
      std::filesystem::create_directories(user.file(name));
    chmod(user.file("runtime").c_str(), 0700);
    env.emplace_back(std::make_unique<ScopedEnv>("HOME", user.file("home").c_str()));
    env.emplace_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", user.file("data").c_str()));
    env.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", user.file("config").c_str()));
    env.emplace_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", user.file("runtime").c_str()));

    const char *argv[] = {"hovlan", "-background"};
    app::store_command_line(2, argv);
    app::load_dist_settings();
    steam.configure();
    window = std::make_unique<LauncherWindow>(host);
  }
  void TearDown() override
  {
    app::stop_libupdater();
    window.reset();
    steamapi::shutdown();
    LauncherStateTest::TearDown();
  }

  // Writes the manifest dir/<name>.tsp of a one-file game in that version.
  void writeManifest(const std::string &name, const std::string &version)
  {
    std::filesystem::create_directories(dir.file("seed/" + name));
    test_files::write_file(dir.file("seed/" + name + "/readme.txt"), "hello");
    TestManifest m;
    m.project = name;
    m.version = version;
    ASSERT_TRUE(makeTestManifest(dir.file("seed/" + name), dir.file(name + ".tsp"), m));
  }

  // The driver's runs since the last look, once the job has ended.
  std::vector<Argv> newRuns()
  {
    EXPECT_TRUE(app::wait_updater_job_ended(10000));
    const std::vector<Argv> all = driver.runs();
    std::vector<Argv> fresh(all.begin() + long(seenRuns), all.end());
    seenRuns = all.size();
    return fresh;
  }

  // The driver's argument vector for galeward in the test's folder, up to "-ie tresk", then rest.
  Argv galewardRun(const Argv &rest) const
  {
    Argv argv = {"", "-p", "galeward", "-f", dir.path(), "-nu", "-nr", "-ie", "tresk"};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
  }

  // The run's vector with the download switches of the shipped defaults (seeding on, the rest off, no
  // limits) and a background launcher's wait for a source (this one runs with -background) between the
  // entries before them and those after.
  Argv galewardRun(const Argv &before, const Argv &after) const
  {
    Argv rest = before;
    for (const char *entry : {"--seed", "--no_utp", "no", "--no_dht", "no", "--no_tracker_exchange", "no",
                              "--no_peer_exchange", "no", "--down_speed", "0", "--up_speed", "0", "--source_wait", "300"})
      rest.push_back(entry);
    rest.insert(rest.end(), after.begin(), after.end());
    return galewardRun(rest);
  }

  StubDriver driver; // each run ends at once with 0
  // Steam once a test runs steamapi::init: the stand-in library, found where init looks.
  FakeSteamLibrary steam{kFakeSteamBeside};
  ScopedSteamLibraryFolder steamPlace{kFakeSteamBesideFolder};
  size_t seenRuns = 0;
  std::string zips;
  TestTempDir user;
  std::vector<std::unique_ptr<ScopedEnv>> env;
  HeadlessPageHost host;
  std::unique_ptr<LauncherWindow> window;
};

// The settings.dist.blk of make_zips.py's scapp.zip, as the page gets it.
const ScriptValue kDistConfig =
    map({{"language", sym("English")},
         {"channel", sym("stable")},
         {"download", map({{"seed", true}, {"down_limit", false}, {"down_speed", int32_t(0)}})}});

// One call of the page: the function, its arguments, what it gives, and what else must follow.
struct Step
{
  Step(std::string name_, ScriptArgs args_, ScriptValue expected_, std::string logLine_ = "",
       std::vector<std::string> steamCalls_ = {}, std::function<void()> before_ = {},
       std::function<void()> after_ = {})
      : name(std::move(name_)), args(std::move(args_)), expected(std::move(expected_)),
        logLine(std::move(logLine_)), steamCalls(std::move(steamCalls_)), before(std::move(before_)),
        after(std::move(after_))
  {
  }
  std::string name;
  ScriptArgs args;
  ScriptValue expected;
  std::string logLine;               // a line the call must log (empty: none asked)
  std::vector<std::string> steamCalls; // the calls it must make of the Steam library, in order
  std::function<void()> before;      // prepares the call
  std::function<void()> after;       // checks what the call did
};
} // namespace

TEST_F(LauncherWindowTest, everyScriptFunctionThroughThePagesCallPath)
{
  std::vector<ScriptArgs> progress, done;
  const ScriptValue onProgress = host.makeFunction([&](const ScriptArgs &a) { progress.push_back(a); });
  const ScriptValue onDone = host.makeFunction([&](const ScriptArgs &a) { done.push_back(a); });
  const ScriptValue options = map({{"trackers", ScriptValue::makeArray()}});
  TsWatchdog dog(30);
  launcher_watchdog = &dog;
  std::filesystem::create_directories(dir.file("cwd"));
  ScopedCwd cwd(dir.file("cwd"));
  const std::string marker = dir.file("ignoreGameUpdate");
  TestTempDir elsewhere;

  ScriptValue expectedConstants = ScriptValue::makeMap();
  for (const auto &[name, value] : std::vector<std::pair<const char *, int>>{
           {"UPDATER_CHECKING_FAST", 0},     {"UPDATER_CHECKING", 1},
           {"UPDATER_DOWNLOADING_TSP", 2},   {"UPDATER_RESPATCH", 3},
           {"UPDATER_DOWNLOADING", 4},       {"UPDATER_PURIFYING", 5},
           {"UPDATER_COPYING", 6},           {"UPDATER_SEEDING", 8},
           {"UPDATER_UNINSTALLING", 7},      {"UPDATER_ERROR", 0},
           {"UPDATER_ERROR_CONFIG", 1},      {"UPDATER_ERROR_HTTP", 2},
           {"UPDATER_ERROR_FILE_ACCESS", 3}, {"UPDATER_ERROR_DISK_SPACE", 4},
           {"UPDATER_ERROR_EXE_RUNNING", 5}, {"UPDATER_ERROR_TSP", 6},
           {"UPDATER_ERROR_DISK", 7},        {"UPDATER_ERROR_TSP_DOWNLOAD", 8},
           {"UPDATER_ERROR_UPDATE", 9},      {"UPDATER_ERROR_ZIP", 10},
           {"UPDATER_ERROR_LOCK", 11},       {"UPDATER_ERROR_NETWORK", 12},
           {"UPDATER_FORCE_RESTART", 1},     {"UPDATER_FORCE_FULL_CHECK", 2},
           {"RUN_COMPLETED", 0},             {"RUN_FAILED", 1},
           {"RUN_RESTARTED", 2},             {"RUN_STOPPED", 3}})
    expectedConstants.set(name, value);
  expectedConstants.set("amd64", true);
  expectedConstants.set("sse41", bool(__builtin_cpu_supports("sse4.1")));
  expectedConstants.set("current_exe_name", str(tsPathGetFileName(tsGetExePath())));

  const ScriptValue packData = map({{"quality", int32_t(5)},
                                    {"fullscreen", true},
                                    {"name", sym("Pilot")},
                                    {"sound", map({{"volume", 0.5}})}});
  const ScriptValue packTypes = map({{"quality", int32_t(2)},
                                     {"fullscreen", int32_t(9)},
                                     {"name", int32_t(1)},
                                     {"sound", map({{"volume", int32_t(3)}})}});
  const std::string userBlk = "quality:i=5\r\n";

  const std::vector<Step> steps = {
      // Not handled: another count, another letter case, an unknown name.
      {"log", {str("a"), str("b")}, {}},
      {"getConstants", {int32_t(1)}, {}},
      {"Log", {str("a")}, {}},
      {"downloadgame", {str("p"), str("t"), onProgress, onDone, options, int32_t(0)}, {}},
      {"noSuchFunction", {}, {}},

      {"log", {int32_t(42)}, true, "42"},
      {"log", {str("text from the page")}, true, "text from the page"},
      {"getResourcesFolder", {}, str(dir.path() + "/")},
      {"getGameFolder", {}, str(dir.path() + "/")},
      {"getConstants", {}, expectedConstants},

      // The request reaches the job: the driver's argument vector. Flags given as a string start a
      // plain run; a restart with no job running starts one; flag 2 checks every file.
      {"downloadGame",
       {str("galeward"), str("hq"), onProgress, onDone, options, str("1")},
       true,
       "",
       {},
       {},
       [&]
       {
         EXPECT_EQ(newRuns(), (std::vector<Argv>{
                                  galewardRun({}, {"-t", "hq", "-dtr", "", "-ms", "", "-ds", ""})}));
       }},
      {"downloadGame",
       {str("galeward"), str(""), onProgress, onDone, ScriptValue(), true},
       true,
       "",
       {},
       {},
       [&] { EXPECT_EQ(newRuns(), (std::vector<Argv>{galewardRun({}, {})})); }},
      {"downloadGame",
       {str("galeward"), str(""), onProgress, onDone, options, int32_t(3)},
       true,
       "",
       {},
       {},
       [&]
       {
         EXPECT_EQ(newRuns(),
                   (std::vector<Argv>{galewardRun({"-fc"}, {"-dtr", "", "-ms", "", "-ds", ""})}));
       }},
      // The marker: onDone(0, RUN_COMPLETED) before the call returns, and no run.
      {"downloadGame",
       {str("galeward"), str(""), onProgress, onDone, options, int32_t(0)},
       true,
       "Found file: ignoreGameUpdate. Game will not be updated, but the run button will activate",
       {},
       [&] { test_files::write_file(marker, ""); },
       [&]
       {
         ASSERT_EQ(done.size(), 1u);
         EXPECT_EQ(done[0], (ScriptArgs{ScriptValue(int32_t(0)), ScriptValue(int32_t(0))}));
         EXPECT_EQ(newRuns(), std::vector<Argv>{});
       }},
      // An uninstall run ignores the marker.
      {"downloadGame",
       {str("galeward"), str(""), onProgress, onDone, options, int32_t(0)},
       true,
       "",
       {},
       [&] { commandLine->push_back("--uninstall"); },
       [&]
       {
         EXPECT_EQ(newRuns(),
                   (std::vector<Argv>{galewardRun({"-un"}, {"-dtr", "", "-ms", "", "-ds", ""})}));
         EXPECT_EQ(done.size(), 1u);
         unlink(marker.c_str());
       }},

      // removeFile: relative to the current folder, not to a launcher folder.
      {"removeFile",
       {str("doomed.txt")},
       true,
       "",
       {},
       [&]
       {
         test_files::write_file(dir.file("cwd/doomed.txt"), "x");
         test_files::write_file(dir.file("doomed.txt"), "x");
       },
       [&]
       {
         EXPECT_FALSE(tsPathExists(dir.file("cwd/doomed.txt")));
         EXPECT_TRUE(tsPathExists(dir.file("doomed.txt")));
       }},
      {"removeFile", {str("doomed.txt")}, false},
      {"removeFile",
       {str(dir.file("doomed.txt"))},
       true,
       "",
       {},
       {},
       [&] { EXPECT_FALSE(tsPathExists(dir.file("doomed.txt"))); }},

      // The launcher configuration.
      {"getConfig", {}, kDistConfig},
      {"setConfigValue", {str("download/seed"), false}, true},
      {"setConfigValue", {str("nothing/seed"), false}, false},
      // The map is the configuration: what it does not name is gone.
      {"setConfig",
       {map({{"language", sym("Russian")}, {"download", map({{"down_speed", 1024.0}})}})},
       true,
       "",
       {},
       {},
       [&]
       {
         EXPECT_EQ(host.call("getConfig", {}),
                   map({{"language", sym("Russian")}, {"download", map({{"down_speed", int32_t(1024)}})}}));
       }},
      // One value it cannot take: nothing changes.
      {"setConfig",
       {map({{"language", sym("English")}, {"download", map({{"down_speed", str("fast")}})}})},
       false,
       "Warning: a string value cannot be stored in the TYPE_INT parameter `down_speed`",
       {},
       {},
       [&] { EXPECT_EQ(*host.call("getConfig", {}).get("language"), sym("Russian")); }},
      {"saveCurrentConfig",
       {},
       true,
       "",
       {},
       {},
       [&]
       {
         EXPECT_EQ(test_files::read_file(dir.file("settings.blk")),
                   "language:t=\"Russian\"\r\n\r\ndownload{\r\n  down_speed:i=1024\r\n}\r\n");
       }},
      {"getLastSaveFailure", {}, false},

      // Game settings files: relative to the updater folder, or absolute.
      {"loadSettingsBlk",
       {str("file://packs/game.zip#cfg/defaults.blk"), str("user.blk")},
       map({{"data", packData}, {"types", packTypes}}),
       "",
       {},
       [&] { test_files::write_file(dir.file("user.blk"), userBlk); }},
      {"loadSettingsBlk",
       {str("file://" + dir.file("packs/game.zip") + "#cfg/defaults.blk"), str(elsewhere.file("user.blk"))},
       map({{"data", packData}, {"types", packTypes}}),
       "",
       {},
       [&] { test_files::write_file(elsewhere.file("user.blk"), userBlk); }},
      {"loadSettingsBlk",
       {str("file://packs/game.zip#cfg/none.blk"), str("user.blk")},
       map({{"data", ScriptValue()}, {"types", ScriptValue()}}),
       "Error: file://packs/game.zip#cfg/none.blk not found in the settings-pack.zip. Game settings will not "
       "work"},
      {"saveBlk",
       {map({{"quality", int32_t(7)}}), map({{"quality", int32_t(2)}}), str("saved\\game.blk")},
       true,
       "",
       {},
       [&] { std::filesystem::create_directories(dir.file("saved")); },
       [&] { EXPECT_EQ(test_files::read_file(dir.file("saved/game.blk")), "quality:i=7\r\n"); }},
      {"saveBlk",
       {map({{"quality", int32_t(8)}}), map({{"quality", int32_t(2)}}), str(elsewhere.file("saved.blk"))},
       true,
       "",
       {},
       {},
       [&] { EXPECT_EQ(test_files::read_file(elsewhere.file("saved.blk")), "quality:i=8\r\n"); }},
      // Nothing written: false, and the page learns the file and why.
      {"saveBlk",
       {map({{"quality", int32_t(8)}}), map({{"quality", int32_t(2)}}), str("no/such/folder/saved.blk")},
       false,
       "Warning: failed to save blk to file " + dir.file("no/such/folder/saved.blk") + ": no folder to write it in"},
      {"getLastSaveFailure",
       {},
       map({{"file", str(dir.file("no/such/folder/saved.blk"))}, {"reason", str("no folder to write it in")}})},

      // The kept manifest (see also getGameVersionFollowsTheKeptManifest).
      {"getGameVersion",
       {str("galeward")},
       false,
       "Error: couldn't parse tsp file: " + dir.file("galeward.tsp")},
      {"getGameVersion",
       {str("galeward.tsp")},
       sym("1.0.5"),
       "",
       {},
       [&] { writeManifest("galeward", "1.0.5"); }},

      {"hasCommandLineArg", {str("-background")}, true},
      {"hasCommandLineArg", {str("-BACKGROUND")}, false},
      {"hasCommandLineArg", {str("background")}, false},
      // Crash reporting is not armed here: nothing to rename (CrashReportingTest checks the renaming).
      {"reconfigureBreakpad", {str(""), str("9.9")}, true},
      {"pingWatchdog", {}, true, "", {}, [&] { dog.ticks = 17; }, [&] { EXPECT_EQ(dog.ticks.load(), 0u); }},
      {"getSettingsPackProtocolVersion",
       {str("file://packs/game.zip"), str("cfg/")},
       sym("3"),
       "Loading plugin protocol version from: file://packs/game.zip/#cfg/plugin-protocol-version.txt"},
      {"getDmmCredentials", {}, map({{"user_id", str("")}, {"token", str("")}})},
      {"getDmmCredentials",
       {},
       map({{"user_id", str("7")}, {"token", str("one-time")}}),
       "",
       {},
       [&]
       {
         app::dmm_user_id = "7";
         app::dmm_token = "one-time";
       }},
      // Steam: harmless before it runs; then each update lets Steam run its callbacks once.
      {"isRunningFromSteam", {}, false},
      {"steamApiUpdate", {}, true},
      {"isRunningFromSteam", {}, true, "", {}, [&] { steamapi::init(); }},
      {"steamApiUpdate", {}, true, "", {"RunCallbacks"}},
      {"steamApiUpdate", {}, true, "", {"RunCallbacks"}},
  };

  for (const Step &step : steps)
  {
    SCOPED_TRACE(step.name + " with " + std::to_string(step.args.size()) + " arguments");
    if (step.before) step.before();
    const std::vector<std::string> steamBefore = steam.journal();
    EngineLogCapture log;
    const ScriptValue result = host.call(step.name, step.args);
    EXPECT_EQ(result, step.expected);
    if (step.expected.isUndefined())
    {
      EXPECT_EQ(log.text(), "") << "an unhandled call logs nothing";
    }
    if (!step.logLine.empty())
    {
      EXPECT_TRUE(log.contains(step.logLine)) << log.text();
    }
    EXPECT_EQ(steam.journalAfter(steamBefore), step.steamCalls);
    if (step.after) step.after();
  }
  launcher_watchdog = nullptr;
}

// saveCurrentConfig and saveBlk answer whether they wrote their file; when not, getLastSaveFailure
// names the file and why, and the file is as it was.
TEST_F(LauncherWindowTest, aSaveThatWritesNothingAnswersFalseAndThePageLearnsWhy)
{
  const ScriptValue types = map({{"quality", int32_t(2)}});
  const std::string game = dir.file("game.blk");
  test_files::write_file(game, "quality:i=5\r\n");
  std::filesystem::create_directories(dir.file("folder"));
  const auto failure = [](const std::string &file, const std::string &reason)
  { return map({{"file", str(file)}, {"reason", str(reason)}}); };
  struct Case
  {
    const char *name;
    ScriptArgs args;
    ScriptValue why;
  } cases[] = {
      {"a folder", {map({{"quality", int32_t(7)}}), types, str(dir.file("folder"))},
       failure(dir.file("folder"), "it is a folder, not a regular file")},
      // A folder of the system that takes no new file.
      {"/proc/self/mem", {map({{"quality", int32_t(7)}}), types, str("/proc/self/mem")}, ScriptValue()},
      {"no map", {ScriptValue(), types, str(game)}, failure(game, "the settings to save are not a map")},
      {"no types", {map({{"quality", int32_t(7)}}), ScriptValue(), str(game)},
       failure(game, "the settings to save are not a map")},
      {"nothing it can take", {map({{"quality", str("high")}, {"@include", str("/etc/passwd")}}), types, str(game)},
       failure(game, "none of the settings could be stored")},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host.call("saveBlk", c.args), ScriptValue(false));
    const ScriptValue why = host.call("getLastSaveFailure", {});
    if (c.why.isUndefined())
    {
      ASSERT_TRUE(why.isMap()) << why.toString();
      EXPECT_EQ(*why.get("file"), str("/proc/self/mem"));
      EXPECT_NE(why.get("reason")->toString(), "");
    }
    else
    {
      EXPECT_EQ(why, c.why);
    }
    EXPECT_EQ(test_files::read_file(game), "quality:i=5\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
  }
  EXPECT_EQ(host.call("saveBlk", {map({{"quality", int32_t(7)}}), types, str(game)}), ScriptValue(true));
  EXPECT_EQ(host.call("getLastSaveFailure", {}), ScriptValue(false));
  EXPECT_EQ(test_files::read_file(game), "quality:i=7\r\n");

  // The launcher's own settings.
  app::settings_path = dir.file("folder");
  EXPECT_EQ(host.call("saveCurrentConfig", {}), ScriptValue(false));
  EXPECT_EQ(host.call("getLastSaveFailure", {}),
            failure(dir.file("folder"), "it is a folder, not a regular file"));
  app::settings_path = dir.file("settings.blk");
  EXPECT_EQ(host.call("saveCurrentConfig", {}), ScriptValue(true));
  EXPECT_EQ(host.call("getLastSaveFailure", {}), ScriptValue(false));
}

// Background updates: the request reaches the agent registration off the UI thread, and onDone comes
// back to the page afterwards.
TEST_F(LauncherWindowTest, enableBgUpdateRegistersTheGameAndCallsOnDone)
{
  int calls = 0;
  const ScriptValue onDone = host.makeFunction(
      [&](const ScriptArgs &a)
      {
        EXPECT_TRUE(a.empty());
        calls++;
      });
  EXPECT_EQ(host.call("enableBgUpdate", {ScriptValue(), str("galeward"), str("hq"), onDone}),
            ScriptValue(true));
  ASSERT_TRUE(host.waitAndRunPending(10000));
  EXPECT_EQ(calls, 1);
  const auto targets = tsListFiles(user.file("data/Vornak/VnAgent/targets"), "*.blk", false);
  ASSERT_EQ(targets.size(), 1u);
  const std::string target = test_files::read_file(*targets.begin());
  EXPECT_NE(target.find("project:t=\"galeward\""), std::string::npos) << target;
  EXPECT_NE(target.find("tag:t=\"hq\""), std::string::npos) << target;
  EXPECT_NE(target.find("folder:t=\"" + dir.path() + "\""), std::string::npos) << target;

  EXPECT_EQ(host.call("enableBgUpdate", {false, str("galeward"), str(""), onDone}), ScriptValue(true));
  window.reset(); // the shutdown lets the request finish and its onDone through
  host.runPending();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(tsListFiles(user.file("data/Vornak/VnAgent/targets"), "*.blk", false).empty());
}

// A game folder whose name holds a '\\', which the game updater refuses: nothing is registered, and
// onDone tells the page why.
TEST_F(LauncherWindowTest, enableBgUpdateTellsThePageWhyItWasRefused)
{
  const std::string gameFolder = app::game_folder;
  app::game_folder = dir.file("Back\\Slash");
  std::filesystem::create_directories(app::game_folder);
  std::vector<ScriptArgs> calls;
  const ScriptValue onDone = host.makeFunction([&](const ScriptArgs &a) { calls.push_back(a); });
  EXPECT_EQ(host.call("enableBgUpdate", {true, str("galeward"), str(""), onDone}), ScriptValue(true));
  const bool answered = host.waitAndRunPending(10000);
  app::game_folder = gameFolder;
  ASSERT_TRUE(answered);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 1u);
  EXPECT_EQ(calls[0][0].toString(), kBgUpdateRefusedText);
  EXPECT_TRUE(tsListFiles(user.file("data/Vornak/VnAgent/targets"), "*.blk", false).empty());
}

// A download job installs a new manifest while the launcher runs: the page gets the first name's
// version, then the installed one.
TEST_F(LauncherWindowTest, getGameVersionFollowsTheKeptManifest)
{
  writeManifest("galeward", "1.0.5");
  writeManifest("other", "7.0");
  EXPECT_EQ(host.call("getGameVersion", {str("galeward")}), sym("1.0.5"));
  EXPECT_EQ(host.call("getGameVersion", {str("other")}), sym("1.0.5"));
  writeManifest("galeward", "1.0.6");
  EXPECT_EQ(host.call("getGameVersion", {str("other")}), sym("1.0.6"));
}

// What the page shows of the game's versions: the installed one is the version the status file says
// the game was last whole at, and the manifest's version is being fetched when it is another one. A
// status file that does not say it is read as before: the installed one only when it says every file
// of the manifest is in place, the manifest's version as being fetched otherwise, with the version
// the previous manifest names as the installed one.
TEST_F(LauncherWindowTest, getGameVersionsTellsTheInstalledVersionFromTheOneBeingFetched)
{
  const ScriptValue none = map({{"installed", false}, {"fetching", false}});
  EXPECT_EQ(host.call("getGameVersions", {str("galeward")}), none);

  const std::string manifest = dir.file("galeward.tsp");
  const std::string status = dir.file("content/galeward.blk");
  std::filesystem::create_directories(dir.file("content"));
  // The status file's time against the manifest's (seconds; 0: the same).
  const auto setStatus = [&](const std::string &text, int after)
  {
    test_files::write_file(status, text);
    struct stat m;
    ASSERT_EQ(stat(manifest.c_str(), &m), 0);
    const timespec times[2] = {m.st_mtim, {m.st_mtim.tv_sec + after, m.st_mtim.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, status.c_str(), times, 0), 0);
  };
  const auto file = [](int state)
  { return "file{\n  path:t=\"readme.txt\"\n  size:i64=5\n  status:i=" + std::to_string(state) + "\n}\n"; };
  // The version the game was last whole at, as the download job keeps it in the status file.
  const auto whole = [](const std::string &version) { return "installed_version:t=\"" + version + "\"\n"; };
  struct Case
  {
    const char *name;
    std::string status; // empty: no status file
    int after;
    bool previous; // a previous manifest of version 1.0.4 lies beside
    ScriptValue expected;
  };
  const ScriptValue installed = map({{"installed", sym("1.0.5")}, {"fetching", false}});
  const ScriptValue firstInstall = map({{"installed", false}, {"fetching", sym("1.0.5")}});
  const ScriptValue update = map({{"installed", sym("1.0.4")}, {"fetching", sym("1.0.5")}});
  const Case cases[] = {
      {"no status file", "", 0, false, firstInstall},
      {"complete", file(1), 0, false, installed},
      {"complete, written later", file(1), 5, false, installed},
      {"left out by the packs", file(2), 1, false, installed},
      {"being fetched", file(3), 1, false, firstInstall},
      {"not checked yet", file(0), 1, false, firstInstall},
      // Written for the manifest this one replaced.
      {"older than the manifest", file(1), -5, false, firstInstall},
      {"another file count", file(1) + file(1), 1, false, firstInstall},
      {"an update being fetched", file(3), 1, true, update},
      {"an update done", file(1), 1, true, installed},
      // The files of the version installed, being checked or repaired, are no other version fetched.
      {"a repair of a version installed by an update", whole("1.0.5") + file(3), 1, true, installed},
      {"a repair of a version installed first", whole("1.0.5") + file(0), 1, false, installed},
      {"an update being fetched, said", whole("1.0.4") + file(3), 1, true, update},
      {"an update whose fetch has not begun, said", whole("1.0.4") + file(1), -5, true, update},
      // Never whole: a first installation, whatever manifest lies beside.
      {"a first installation, said", whole("") + file(3), 1, true, firstInstall},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("galeward_old.tsp"));
    if (c.previous)
    {
      writeManifest("galeward", "1.0.4");
      std::filesystem::rename(manifest, dir.file("galeward_old.tsp"));
    }
    writeManifest("galeward", "1.0.5");
    std::filesystem::remove(status);
    if (!c.status.empty()) setStatus(c.status, c.after);
    EXPECT_EQ(host.call("getGameVersions", {str("galeward")}), c.expected);
  }
}

// A project name with two dots: the manifest is a.b.tsp, and the status file beside it a.b.blk, as
// the download job writes it.
TEST_F(LauncherWindowTest, getGameVersionsReadsTheStatusFileOfAProjectNameWithDots)
{
  std::filesystem::create_directories(dir.file("seed/a.b.c"));
  test_files::write_file(dir.file("seed/a.b.c/readme.txt"), "hello");
  TestManifest m;
  m.project = "a.b.c";
  m.version = "1";
  ASSERT_TRUE(makeTestManifest(dir.file("seed/a.b.c"), dir.file("a.b.tsp"), m));
  std::filesystem::create_directories(dir.file("content"));
  test_files::write_file(dir.file("content/a.b.blk"), "file{\n  path:t=\"readme.txt\"\n  status:i=1\n}\n");
  // The file a name with its extension taken away twice would give says the game is being fetched.
  test_files::write_file(dir.file("content/a.blk"), "file{\n  path:t=\"readme.txt\"\n  status:i=3\n}\n");
  EXPECT_EQ(host.call("getGameVersions", {str("a.b.c")}),
            map({{"installed", sym("1")}, {"fetching", false}}));
}

// The settings pack URLs of getSettingsPackProtocolVersion: the version text, or "0" for every failure.
TEST_F(LauncherWindowTest, settingsPackProtocolVersions)
{
  // A launcher folder whose path holds a '#': the URL is split at its last one.
  const std::string hashFolder = dir.file("a#b");
  std::filesystem::create_directories(hashFolder + "/packs");
  std::filesystem::copy_file(dir.file("packs/game.zip"), hashFolder + "/packs/game.zip");
  const std::string pack = test_files::read_file(dir.file("packs/game.zip"));
  {
    std::filesystem::create_directories(dir.file("seed/galeward"));
    test_files::write_file(dir.file("seed/galeward/readme.txt"), "hello");
    TestManifest m;
    m.project = "galeward";
    m.extraEntries["hovlan"] = pack;
    ASSERT_TRUE(makeTestManifest(dir.file("seed/galeward"), dir.file("galeward.tsp"), m));
  }
  struct Case
  {
    std::string url, folder;
    ScriptValue version;
    std::string line;
  } cases[] = {
      // Before any manifest is kept: the name is parsed, and a missing one gives nothing.
      {"tsp://none", "cfg/", sym("0"),
       "Couldn't get content from tspfile: tsp://none/#cfg/plugin-protocol-version.txt"},
      {"file://packs/game.zip", "cfg/", sym("3"), ""},
      {"file://packs/game.zip/", "cfg/", sym("3"), ""},
      {"file://" + dir.file("packs/game.zip"), "cfg/", sym("3"), ""},
      {"file://" + hashFolder + "/packs/game.zip", "cfg/", sym("3"), ""},
      {"tsp://galeward", "cfg/", sym("3"), ""},
      {"tsp://galeward.tsp", "cfg/", sym("3"), ""},
      // Once a manifest is kept, every "tsp" name reads it.
      {"tsp://none", "cfg/", sym("3"), ""},
      {"file://packs/game.zip", "", sym("0"), ""}, // no such entry at the top
      {"file://packs/game.zip", "sound/", sym("0"), ""},
      {"file://packs/none.zip", "cfg/", sym("0"), "Couldn't open " + dir.file("packs/none.zip")},
      {"http://example.invalid/game.zip", "cfg/", sym("0"), "Unknown protocol for settings pack file: http"},
      {"", "cfg/", sym("0"), "Unknown protocol for settings pack file: "},
      {"file://", "cfg/", sym("0"),
       "Couldn't find an archive and an entry in settings pack URL: file://#cfg/plugin-protocol-version.txt"},
      {"file:///", "cfg/", sym("0"),
       "Couldn't find an archive and an entry in settings pack URL: "
       "file:///#cfg/plugin-protocol-version.txt"},
      {"tsp://", "", sym("0"),
       "Couldn't find an archive and an entry in settings pack URL: tsp://#plugin-protocol-version.txt"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.url + " " + c.folder);
    EngineLogCapture log;
    EXPECT_EQ(host.call("getSettingsPackProtocolVersion", {str(c.url), str(c.folder)}), c.version);
    if (!c.line.empty())
    {
      EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
  }
}
