#include "windowTestSupport.h"

#include "support/testFiles.h"
#include "testPaths.h"

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace
{
// The launcher's app pages over stand-ins of the launcher's natives: a game "galeward" whose
// download reports progress from a worker thread.
class AppPageTest : public PageHostWindowTest
{
protected:
  void SetUp() override
  {
    PageHostWindowTest::SetUp();
    test_files::write_file(programFolder_ + "/scapp.zip", test_files::read_file(kScappZip));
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
    host.registerNative("getGameFolder", 0,
                        [this](const ScriptArgs &) { return ScriptValue::string(programFolder_ + "/"); });
    host.registerNative("getGameVersion", 1,
                        [](const ScriptArgs &) { return ScriptValue::string("1.0.3", true); });
    host.registerNative("hasCommandLineArg", 1, [](const ScriptArgs &) { return ScriptValue(false); });
    host.registerNative("getConstants", 0,
                        [](const ScriptArgs &)
                        {
                          ScriptValue c = ScriptValue::makeMap();
                          c.set("UPDATER_DOWNLOADING", 4);
                          c.set("UPDATER_SEEDING", 8);
                          c.set("UPDATER_FORCE_RESTART", 1);
                          c.set("UPDATER_FORCE_FULL_CHECK", 2);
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
                          // The driver reports from its own threads.
                          if (worker_.joinable()) worker_.join();
                          worker_ =
                              std::thread([&host, onProgress = a[2]] { reportProgress(host, onProgress); });
                          return ScriptValue(true);
                        });
    return host;
  }

  static void reportProgress(PageHost &host, const ScriptValue &onProgress)
  {
    ScriptValue stage = ScriptValue::makeMap();
    stage.set("progress", -1);
    stage.set("stage", 4);
    stage.set("error", -1);
    host.invoke(onProgress, {stage});
    ScriptValue r = ScriptValue::makeMap();
    r.set("progress", 0.42);
    r.set("stage", 4);
    r.set("error", -1);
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

  std::vector<std::string> downloads_;
  std::thread worker_;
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
  EXPECT_TRUE(runUntil(windowDrawn));
  runFor(800);
  screenshot("appPageDownloadProgress");
}

TEST_F(AppPageTest, aRestartRequestOfTheSelfUpdaterQuitsTheLauncher)
{
  PageHost &host = makeAppHost();
  ASSERT_TRUE(host.load("this://app/main.htm"));
  // The page watches the markers before it starts the self-updater.
  const std::string record = programFolder_ + "/record";
  ASSERT_TRUE(runUntil([&] { return access(record.c_str(), F_OK) == 0; }));

  // As the self-updater writes it: beside, then renamed.
  const std::string request = programFolder_ + "/launcher_restart.rq";
  std::ofstream(request + ".tmp").close();
  ASSERT_EQ(rename((request + ".tmp").c_str(), request.c_str()), 0);
  guint guard = g_timeout_add(
      20000,
      [](gpointer h) -> gboolean
      {
        static_cast<PageHost *>(h)->quit(99);
        return G_SOURCE_REMOVE;
      },
      &host);
  EXPECT_EQ(host.run(), 0);
  g_source_remove(guard);
  // Removed first: the self-updater starts the launcher again.
  EXPECT_NE(access(request.c_str(), F_OK), 0);
}
