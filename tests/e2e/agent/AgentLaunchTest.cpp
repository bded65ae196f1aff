// Launcher starts with real processes: a game running in its folder, the launcher stand-in started in the
// background with what it must and must not get, the failure counted at the statistics host, and the
// guarded interactive start with its boxes on the virtual X server (screenshot of the warning in the
// build folder).
#include "launcher/client/agent/agentTestFixture.h"

#include "agent/agentApp.h"
#include "agent/agentLocale.h"
#include "agent/agentSettings.h"
#include "agentBoxes.h"
#include "agentDisplay.h"

#include "hovlan/agentSupport/tsAgent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/tsdProcess.h"

#include "support/net/TestChildProcess.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
class AgentLaunchProcessTest : public AgentAppFixture
{
protected:
  void SetUp() override
  {
    agent_settings().setLanguage("English");
    ASSERT_TRUE(agent_init_locale());
  }
};

TEST_F(AgentLaunchProcessTest, aRunningGameHoldsTheCheckThenANewerVersionStartsTheLauncherInTheBackground)
{
  ScopedEnv token("DMM_TOKEN", "secret"), user("DMM_USER_ID", "42"), activation("XDG_ACTIVATION_TOKEN", "t"),
      startup("DESKTOP_STARTUP_ID", "s");
  const std::string game = addGame("game", "galeward", "", "-a 'b c'");
  session().answers["galeward"].newer = true;
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  TestChildProcess running;
  runSleeper(running, game + "/bin/game");
  app.tick();
  EXPECT_TRUE(session().requests().empty());
  EXPECT_TRUE(log_.contains("game is running in " + game + " [" + std::to_string(running.pid())));
  running.stop();
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  ASSERT_TRUE(waitLauncherRecord(game));
  // Its folder, its arguments, no credentials or activation of ours, a session of its own.
  EXPECT_EQ(launcherRecord(game), game + "\n" + launcher(game) + "\n-a\nb c\n-background\nsession leader\n");
}

TEST_F(AgentLaunchProcessTest, aMissingLauncherIsCountedAtTheStatisticsHost)
{
  const std::string game = addGame("game", "galeward");
  session().answers["galeward"].newer = true;
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  ASSERT_TRUE(tsDeleteFile(launcher(game))); // gone after the rescan
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_TRUE(log_.contains("Running error 2"));
  std::vector<std::string> got;
  for (auto d = statsd_.receive(); d; d = statsd_.receive(1000)) got.push_back(*d);
  EXPECT_EQ(got, (std::vector<std::string>{"production.vnagent.linux.target.galeward.version.new:1|c",
                                           "production.vnagent.linux.target.galeward.run.error.ERROR_FILE_NOT_FOUND:1|c"}));
}

class AgentInteractiveTest : public AgentLaunchProcessTest
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(agent_test_display().empty()) << "Xvfb did not start";
    AgentLaunchProcessTest::SetUp();
  }
};

TEST_F(AgentInteractiveTest, theWarningNamesTheRunningProgramsAndOnlyOkStarts)
{
  const std::string game = addGame("game", "galeward", "", "-a 'b c'");
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  TestChildProcess running, selfUpdater, crashSender;
  runSleeper(running, game + "/bin/game");
  // The launcher's own helpers beside it are not named: a game update never stops them.
  runSleeper(selfUpdater, game + "/tresk");
  runSleeper(crashSender, game + "/dumpsend");
  const AgentTarget entry = app.targets().at(game);
  {
    BoxAnswerer cancel(2, std::string(kScreenshotDir) + "/agentRunningWarning.png");
    app.runLauncherInteractive(game, entry);
    ASSERT_EQ(cancel.texts.size(), 1u);
    EXPECT_NE(cancel.texts[0].find("Some applications are already running in game folder:\n\ngame\n\nIf you run "
                                   "launcher, some of these applications may be closed.\nRun launcher?"),
              std::string::npos)
        << cancel.texts[0];
  }
  EXPECT_FALSE(log_.contains("Running \""));
  EXPECT_FALSE(tsPathExists(game + "/launcher.record"));
  {
    BoxAnswerer ok(1);
    app.runLauncherInteractive(game, entry);
    EXPECT_EQ(ok.texts.size(), 1u);
  }
  ASSERT_TRUE(waitLauncherRecord(game));
  // An interactive start: no background argument.
  EXPECT_EQ(launcherRecord(game), game + "\n" + launcher(game) + "\n-a\nb c\nsession leader\n");
  GdkPixbuf *shot = gdk_pixbuf_new_from_file((std::string(kScreenshotDir) + "/agentRunningWarning.png").c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(gdk_pixbuf_get_width(shot), 100);
  g_object_unref(shot);
}

TEST_F(AgentInteractiveTest, onlyTheLauncherAndItsHelpersRunningStartItWithoutAWarning)
{
  const std::string game = addGame("game", "galeward");
  // The launcher is a real program here, so that it can be seen running.
  const std::string runner = game + "/runner";
  std::string text;
  ASSERT_TRUE(tsAgentTargetText(game, "galeward", runner, "", "", text));
  TestChildProcess launcherProcess, selfUpdater, crashSender;
  runSleeper(launcherProcess, runner);
  // Nor do its self-updater and crash-report sender beside it make a warning.
  runSleeper(selfUpdater, game + "/tresk");
  runSleeper(crashSender, game + "/dumpsend");
  ASSERT_TRUE(tsWriteTextFile(targetFile(game), text));
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  BoxAnswerer cancel(2);
  app.runLauncherInteractive(game, app.targets().at(game));
  EXPECT_TRUE(cancel.texts.empty());
  EXPECT_TRUE(log_.contains("Running \"" + runner + "\""));
}

TEST_F(AgentInteractiveTest, aMissingLauncherShowsFileNotFoundAndThePath)
{
  const std::string game = addGame("game", "galeward");
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  AgentTarget entry = app.targets().at(game);
  ASSERT_TRUE(tsDeleteFile(launcher(game)));
  BoxAnswerer ok(1);
  app.runLauncherInteractive(game, entry);
  ASSERT_EQ(ok.texts.size(), 1u);
  EXPECT_NE(ok.texts[0].find("File not found\n" + launcher(game)), std::string::npos) << ok.texts[0];
  EXPECT_EQ(ok.owners[0], nullptr); // a menu's start: no owner, the box comes to the front
  EXPECT_FALSE(log_.contains("Running \""));
}
} // namespace
