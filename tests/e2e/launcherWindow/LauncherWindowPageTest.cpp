// The launcher window's script functions called by a page in the real window: each of the 21 once,
// with what it gave checked (the download job runs a stand-in of the updater driver, Steam is the
// stand-in Steam library of the Steam support's tests), and a screenshot of the page listing them.
#include "windowTestSupport.h"

#include "hovlan/launcher/LauncherWindow.h"
#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/launcherConfig.h"
#include "hovlan/launcher/launcherWatchdog.h"
#include "hovlan/launcher/parsedTsp.h"
#include "hovlan/launcher/updaterJob.h"
#include "hovlan/steam/steamApi.h"

#include "engine2/ioSys/dataBlock.h"
#include "fakeSteam/fakeSteamLibrary.h"
#include "launcher/client/hovlan/launcher/downloadJob/stubDriver.h"
#include "support/engineLogCapture.h"
#include "support/scopedEnv.h"
#include "support/testFiles.h"
#include "testPaths.h"
#include "tessor2/base/TsWatchdog.h"
#include "tessor2/base/tsPath.h"

#include <sys/stat.h>

namespace
{
class LauncherWindowPageTest : public PageHostWindowTest
{
protected:
  void SetUp() override
  {
    PageHostWindowTest::SetUp();
    // Background updates register with the agent in the user's folders: here, temporary ones.
    for (const char *name : {"home", "data", "config"})
    {
      mkdir(temp_.file(name).c_str(), 0700);
      // The name is compared as a std::string, by content and not by pointer. "home" sets HOME,
      // "data" sets XDG_DATA_HOME and the remaining "config" sets XDG_CONFIG_HOME. The objects are
      // kept in env_ so that they live on after the loop.
      env_.push_back(std::make_unique<ScopedEnv>(name == std::string("home")   ? "HOME"
                                                 : name == std::string("data") ? "XDG_DATA_HOME"
                                                                               : "XDG_CONFIG_HOME",
                                                 temp_.file(name).c_str()));
    }
    DataBlock::fatalIfFileMissing = false;
    DataBlock::fatalIfLoadFails = false;
    DataBlock::fatalIfWrongType = false;
    DataBlock::fatalIfParamMissing = false;
    DataBlock::allowTypeChangeOnSet = true;
    // One folder plays all three roles, which is why getResourcesFolder and getGameFolder are
    // expected to give the same text, and why game.blk and settings.blk are both looked for in
    // programFolder_.
    app::resources_folder = app::game_folder = app::updater_folder = programFolder_;
    app::settings_path = tsPathJoin(programFolder_, "settings.blk");
    const char *argv[] = {"hovlan", "-background"};
    // The 2 counts the program's name as well as "-background", so it has to change with the
    // array.
    app::store_command_line(2, argv);
    steam_.configure();
  }
  void TearDown() override
  {
    // The job stops first, while the window and driver_ still exist. The window was built on the
    // base class's host, so it goes before the base's TearDown.
    app::stop_libupdater();
    window_.reset();
    steamapi::shutdown();
    PageHostWindowTest::TearDown();
    app::free_config();
    app::free_parsed_tsp();
    commandLine.reset();
  }

  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<LauncherWindow> window_;
  StubDriver driver_; // each run ends at once with 0
  FakeSteamLibrary steam_{kFakeSteam};
  ScopedSteamLibraryFolder steamPlace_{kFakeSteamFolder};
};

// A missing entry is recorded as a failure under its name and gives null. Callers test for null
// and skip only that entry's checks, so one absent result does not hide the others.
const ScriptValue *field(const ScriptValue &map, const char *name)
{
  const ScriptValue *v = map.get(name);
  EXPECT_NE(v, nullptr) << name;
  return v;
}
} // namespace

TEST_F(LauncherWindowPageTest, aPageCallsEveryFunctionThroughTheRealWindow)
{
  packTestPages(programFolder_);
  app::load_dist_settings();
  TsWatchdog dog(30);
  // The watchdog is not started here. The count begins at 12 so that the 0 expected at the end
  // shows that the page's ping reset it.
  dog.ticks = 12;
  launcher_watchdog = &dog;
  PageHost &host = makeHost();
  window_ = std::make_unique<LauncherWindow>(host);
  EngineLogCapture log;
  steamapi::init();
  ASSERT_NE(steamapi::get_steam_id(), 0u) << log.text();
  // Taken after init, so that the calls made while Steam starts do not count as the page's.
  const std::vector<std::string> steamAtStart = steam_.journal();
  ASSERT_TRUE(host.load(pageUrl("functions.htm")));
  host.show(false);
  // Two reports are needed: the map of results, and the one sent when enableBgUpdate's callback
  // runs.
  ASSERT_TRUE(runUntil([&] { return reports_.size() >= 2; }));
  launcher_watchdog = nullptr;

  const ScriptValue *results = nullptr;
  bool bgUpdateDone = false;
  // Reports are told apart by their keys, so their order does not matter. results points into
  // reports_, so its last use comes before the UI loop runs again for the screenshot.
  for (const ScriptValue &r : reports_)
  {
    if (const ScriptValue *v = r.get("results")) results = v;
    if (r.get("bgUpdateDone")) bgUpdateDone = true;
  }
  ASSERT_NE(results, nullptr);
  EXPECT_TRUE(bgUpdateDone) << "enableBgUpdate's onDone reaches the page";
  // The 21 are the 17 rows of the table below plus getConstants, getConfig, loadSettingsBlk and
  // getDmmCredentials, which are checked one by one. A new script function changes this number and
  // needs a check of its own.
  EXPECT_EQ(results->entries().size(), 21u);

  const std::string folder = programFolder_ + "/";
  struct Expected
  {
    const char *name;
    ScriptValue value;
  };
  const Expected plain[] = {
      {"log", true},
      {"getResourcesFolder", ScriptValue::string(folder)},
      {"downloadGame", true},
      {"getGameFolder", ScriptValue::string(folder)},
      {"removeFile", false},
      {"setConfig", true},
      {"setConfigValue", true},
      {"saveCurrentConfig", true},
      {"saveBlk", true},
      {"getGameVersion", false},
      {"hasCommandLineArg", true},
      {"reconfigureBreakpad", true},
      {"pingWatchdog", true},
      {"enableBgUpdate", true},
      {"getSettingsPackProtocolVersion", ScriptValue::string("0")},
      {"isRunningFromSteam", true},
      {"steamApiUpdate", true},
  };
  for (const Expected &e : plain)
  {
    if (const ScriptValue *v = field(*results, e.name))
    {
      // Values are compared as text, so a result of another type with the same text would also
      // pass.
      EXPECT_EQ(v->toString(), e.value.toString()) << e.name;
    }
  }

  if (const ScriptValue *constants = field(*results, "getConstants"))
  {
    EXPECT_EQ(constants->entries().size(), 31u);
    ASSERT_NE(constants->get("UPDATER_SEEDING"), nullptr);
    EXPECT_EQ(*constants->get("UPDATER_SEEDING"), ScriptValue(8));
    ASSERT_NE(constants->get("current_exe_name"), nullptr);
    // The name is the test program's, because the launcher code runs in this process.
    EXPECT_EQ(constants->get("current_exe_name")->toString(), "test_e2e_launcherWindow");
  }
  if (const ScriptValue *config = field(*results, "getConfig"))
  {
    // An absent language becomes "" and fails the comparison instead of dereferencing null.
    EXPECT_EQ(config->get("language") ? config->get("language")->toString() : "", "English");
  }
  if (const ScriptValue *settings = field(*results, "loadSettingsBlk"))
  {
    EXPECT_NE(settings->get("data"), nullptr);
    EXPECT_NE(settings->get("types"), nullptr);
  }
  if (const ScriptValue *dmm = field(*results, "getDmmCredentials"))
  {
    EXPECT_NE(dmm->get("user_id"), nullptr);
    EXPECT_NE(dmm->get("token"), nullptr);
  }

  // What the functions did.
  EXPECT_TRUE(log.contains("hello from the functions page"));
  EXPECT_TRUE(log.contains("Unknown protocol for settings pack file: unknown"));
  EXPECT_EQ(dog.ticks.load(), 0u);
  EXPECT_EQ(test_files::read_file(programFolder_ + "/game.blk"), "quality:i=3\r\n");
  const std::string settings = test_files::read_file(programFolder_ + "/settings.blk");
  EXPECT_NE(settings.find("language:t=\"Russian\""), std::string::npos) << settings;
  EXPECT_NE(settings.find("down_speed:i=7"), std::string::npos) << settings;
  // downloadGame("galeward", "hq", ..., {}, 2) reached the job: one run checking every file.
  ASSERT_TRUE(driver_.waitRuns(1));
  const std::vector<Argv> runs = driver_.runs();
  // waitRuns only waits for a first run to appear; this shows there was no second.
  ASSERT_EQ(runs.size(), 1u);
  const Argv head = {"", "-p", "galeward", "-f", programFolder_, "-nu", "-nr", "-ie", "tresk", "-fc"};
  const Argv tail = {"-t", "hq", "-dtr", "", "-ms", "", "-ds", ""};
  // head has 10 arguments and tail 8, so a run needs at least 18 for the two ranges below to stay
  // within it without overlapping. Arguments between them are not compared.
  ASSERT_GE(runs[0].size(), head.size() + tail.size());
  EXPECT_EQ(Argv(runs[0].begin(), runs[0].begin() + long(head.size())), head);
  EXPECT_EQ(Argv(runs[0].end() - long(tail.size()), runs[0].end()), tail);
  // steamApiUpdate let Steam run its callbacks once; nothing else of the page reached Steam.
  EXPECT_EQ(steam_.journalAfter(steamAtStart), std::vector<std::string>{"RunCallbacks"});

  // The page fills its table at once: the first drawing that is not blank shows it.
  EXPECT_TRUE(runUntil(windowDrawn));
  screenshot("launcherWindowFunctions");
}
