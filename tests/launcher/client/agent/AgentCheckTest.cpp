// The update-check cycle driven tick by tick over the session double, whose answers arrive on worker
// threads (also run under ThreadSanitizer), and once over the real session against an HTTPS double.
// Running games are real processes: copies of sleep.
#include "agentTestFixture.h"

#include "agent/agentApp.h"
#include "agent/agentSettings.h"

#include "hovlan/agentSupport/tsAgent.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/http/TsHttp.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/tsdProcess.h"

#include "support/net/TestCa.h"
#include "support/net/TestChildProcess.h"
#include "support/net/TestHttpServer.h"
#include "support/scopedEnv.h"
#include "support/testWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
class AgentCheckTest : public AgentAppFixture
{
protected:
  void SetUp() override { agent_settings().setCheckIntervalName("10m"); }
  void TearDown() override { agent_settings().setCheckIntervalName("default"); }

  std::string check(const std::string &game, const std::string &project)
  {
    return "check " + game + " " + project;
  }
};

TEST_F(AgentCheckTest, eachIdleTickChecksOneTargetUntilTheCheckTimerFires)
{
  const std::string g1 = addGame("g1", "galeward");
  const std::string g2 = addGame("g2", "nebulon", "hq");
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  EXPECT_TRUE(log_.contains("Set update timer at 10 minutes"));
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  app.tick();
  const std::vector<std::string> cycle = {check(g1, "galeward"), check(g2, "nebulon") + " hq"};
  EXPECT_EQ(session().requests(), cycle);
  EXPECT_TRUE(log_.contains("galeward seems current"));
  EXPECT_TRUE(log_.contains("nebulon hq seems current"));
  EXPECT_TRUE(log_.contains("Sent metric \"target.nebulon_hq.version.current\""));
  for (const auto &entry : app.targets()) EXPECT_NE(entry.second.lastCheck, 0) << entry.first;

  // A new interval restarts the timer and starts no cycle.
  agent_settings().setCheckIntervalName("15m");
  app.onUserMessage(AGENT_MSG_INTERVAL_CHANGED, 0, 0);
  EXPECT_TRUE(log_.contains("Set update timer at 15 minutes"));
  app.tick();
  EXPECT_EQ(session().requests().size(), 2u);

  app.fireCheckTimer();
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_EQ(session().requests().size(), 3u);
  EXPECT_EQ(session().requests().back(), check(g1, "galeward"));
}

TEST_F(AgentCheckTest, aRunningGameHoldsEveryCheckUntilItEnds)
{
  const std::string g1 = addGame("g1", "galeward");
  addGame("g2", "nebulon");
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  TestChildProcess game;
  runSleeper(game, g1 + "/bin/game");
  app.tick();
  app.tick();
  EXPECT_TRUE(session().requests().empty());
  EXPECT_TRUE(log_.contains("game is running in " + g1 + " [" + std::to_string(game.pid()) + " " + g1 +
                            "/bin/game]"));
  game.stop();
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_EQ(session().requests(), std::vector<std::string>{check(g1, "galeward")});
}

// A launcher the player keeps open in a game not checked yet holds that game's check at every tick:
// the log tells of it once per game while it runs (it said so every 5 seconds), and again for another
// process of it.
TEST_F(AgentCheckTest, aRunningProgramIsLoggedOncePerGameWhileItRuns)
{
  const std::string g1 = addGame("g1", "galeward");
  const std::string g2 = addGame("g2", "nebulon");
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  const auto count = [&](const std::string &text)
  {
    size_t n = 0;
    for (const std::string &piece : log_.lines()) n += piece.find(text) != std::string::npos;
    return n;
  };
  const auto told = [&](const std::string &folder, const std::string &program, const TestChildProcess &p)
  {
    return count(tsSysPathGetFileName(program) + " is running in " + folder + " [" + std::to_string(p.pid()) +
                 " " + program + "]");
  };
  TestChildProcess launcher1, game2;
  runSleeper(launcher1, launcher(g1));
  runSleeper(game2, g2 + "/bin/game");
  for (int tick = 0; tick < 4; tick++) app.tick();
  EXPECT_TRUE(session().requests().empty());
  EXPECT_EQ(told(g1, launcher(g1), launcher1), 1u) << log_.text();
  EXPECT_EQ(told(g2, g2 + "/bin/game", game2), 1u) << log_.text();
  EXPECT_EQ(count("is running in"), 2u) << log_.text();

  // The launcher started again is another process: told once more.
  launcher1.stop();
  runSleeper(launcher1, launcher(g1));
  for (int tick = 0; tick < 3; tick++) app.tick();
  EXPECT_EQ(told(g1, launcher(g1), launcher1), 1u) << log_.text();
  EXPECT_EQ(count("is running in"), 3u) << log_.text();
  EXPECT_TRUE(session().requests().empty());
}

TEST_F(AgentCheckTest, foldersThatDifferOnlyInLetterCaseAreTwoGames)
{
  // Two registered games whose folders' names differ only in letter case, and a program running from a
  // third such folder, which is no registered game at all.
  const std::string lower = addGame("game", "galeward");
  const std::string upper = addGame("GAME", "nebulon");
  ASSERT_TRUE(tsCreateFolderTree(dir_ / "games/Game/bin"));
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  EXPECT_EQ(app.targets().size(), 2u);
  TestChildProcess other;
  runSleeper(other, dir_ / "games/Game/bin/game");
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_FALSE(log_.contains("is running in")) << log_.text();
  const std::vector<std::string> both = {check(upper, "nebulon"), check(lower, "galeward")};
  EXPECT_EQ(session().requests(), both);
}

TEST_F(AgentCheckTest, aRunningLauncherHoldsChecksAndAGameRegisteredMeanwhileIsCheckedOnceItEnds)
{
  const std::string g1 = addGame("g1", "galeward");
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  app.tick();
  ASSERT_TRUE(session().waitIdle());

  // The player ticks the box for g2 in its launcher, which lives outside the game folders and runs.
  const std::string g2 = dir_ / "games/g2";
  ASSERT_TRUE(tsCreateFolderTree(g2));
  ASSERT_TRUE(tsWriteTextFile(g2 + "/nebulon.tsp", "manifest"));
  const std::string runner = dir_ / "launchers/runner";
  std::string text;
  ASSERT_TRUE(tsAgentTargetText(g2, "nebulon", runner, "", "", text));
  TestChildProcess launcherProcess;
  runSleeper(launcherProcess, runner);
  ASSERT_TRUE(tsWriteTextFile(targetFile(g2), text));
  app.onUserMessage(AGENT_MSG_RESCAN_TARGETS, 0, 0);
  app.tick();
  app.tick();
  EXPECT_EQ(session().requests(), std::vector<std::string>{check(g1, "galeward")});
  EXPECT_FALSE(app.targets().at(g2).checked);
  EXPECT_FALSE(log_.contains("is running in"));

  // Its first check follows the launcher's end at once, not a whole interval later.
  launcherProcess.stop();
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  const std::vector<std::string> both = {check(g1, "galeward"), check(g2, "nebulon")};
  EXPECT_EQ(session().requests(), both);

  // In a later cycle a running launcher counts as the check of every game it found checked before.
  app.fireCheckTimer();
  runSleeper(launcherProcess, runner);
  app.tick();
  app.tick();
  EXPECT_EQ(session().requests(), both);
  for (const auto &entry : app.targets()) EXPECT_TRUE(entry.second.checked) << entry.first;
}

TEST_F(AgentCheckTest, aNewerVersionWhileAnotherGameRunsIsCountedAndStartsNothing)
{
  const std::string g1 = addGame("g1", "galeward");
  const std::string g2 = addGame("g2", "nebulon");
  session().answers["galeward"].newer = true;
  session().answers["galeward"].held = true;
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  app.tick();
  TestChildProcess game;
  runSleeper(game, g2 + "/game");
  session().openGate();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_TRUE(log_.contains("Newer version of galeward available"));
  EXPECT_TRUE(log_.contains("Sent metric \"target.galeward.version.new\""));
  EXPECT_FALSE(log_.contains("Running \""));
  EXPECT_FALSE(tsPathExists(g1 + "/launcher.record"));
}

TEST_F(AgentCheckTest, eachVersionResultIsLoggedCountedAndStartsTheLauncherOnlyWhenNeeded)
{
  struct Case
  {
    const char *what;
    bool manifest;
    ScriptedSession::Answer answer;
    const char *tag;
    std::vector<std::string> lines;
    bool starts;
    const char *updateRecord = nullptr; // the downloader's record of an update that did not finish
  } cases[] = {
      {"newer", true, {Tessor2Result::OK, Tessor2Result::OK, true}, "",
       {"Newer version of p available", "Sent metric \"target.p.version.new\""}, true},
      {"current", true, {}, "hq", {"p hq seems current", "Sent metric \"target.p_hq.version.current\""}, false},
      {"current, update cut short", true, {}, "",
       {"Update of p didn't finish", "Sent metric \"target.p.version.unfinished\""}, true, "l10:data/a.bin8:game.bine"},
      // A record that names no file, or that a crash cut short, marks the update unfinished all the same.
      {"current, update record without files", true, {}, "", {"Update of p didn't finish"}, true, "le"},
      {"current, update record cut short", true, {}, "", {"Update of p didn't finish"}, true, "l10:readme.txt"},
      {"current, unreadable update record", true, {}, "", {"Update of p didn't finish"}, true, "not bencode"},
      {"manifest lost", false, {}, "",
       {"doesn't exist", "Remote version available for p and no local p.tsp file found",
        "Sent metric \"target.p.version.restore_tsp\""},
       true},
      {"manifest lost, tagged", false, {}, "hq",
       {"Remote version available for p hq and no local p.tsp file found"}, true},
      {"manifest lost, no version", false, {Tessor2Result::OK, Tessor2Result::OK, false, false}, "", {}, false},
      {"no item", true, {Tessor2Result::OK, Tessor2Result::EMPTY}, "",
       {"Couldn't check version of p, error 5 (EMPTY)", "Sent metric \"target.p.version.error.NOITEM\""}, false},
      {"failure", true, {Tessor2Result::OK, Tessor2Result::FAIL}, "hq",
       {"Couldn't check version of p hq, error 65535 (FAIL)", "Sent metric \"target.p_hq.version.error.ERROR\""},
       false},
  };
  int n = 0;
  for (const Case &c : cases)
  {
    const std::string game = addGame("game" + std::to_string(n++), "p", c.tag, "-a 'b c'", c.manifest);
    if (c.updateRecord)
    {
      ASSERT_TRUE(tsWriteTextFile(game + "/p.tsp.update", c.updateRecord));
    }
    newSession().answers["p"] = c.answer;
    log_.clear();
    {
      TickedApp app;
      ASSERT_TRUE(app.startChecks());
      app.tick();
      ASSERT_TRUE(session().waitIdle()) << c.what;
      for (const std::string &line : c.lines) EXPECT_TRUE(log_.contains(line)) << c.what << ": " << line;
      if (!c.manifest)
      {
        EXPECT_EQ(session().stringsReleased(), c.answer.known ? 1 : 0) << c.what;
      }
      EXPECT_EQ(app.targets().at(game).lastCheck != 0, true) << c.what;
    }
    // A start is decided before the result's callback returns.
    EXPECT_EQ(log_.contains("Running \""), c.starts) << c.what;
    if (c.starts)
    {
      ASSERT_TRUE(waitLauncherRecord(game)) << c.what;
      EXPECT_EQ(launcherRecord(game), game + "\n" + launcher(game) + "\n-a\nb c\n-background\nsession leader\n")
          << c.what;
    }
    ASSERT_TRUE(tsDeleteFile(targetFile(game)));
  }
}

TEST_F(AgentCheckTest, aTargetFailingBeforeItsRequestDoesNotHoldBackTheOthers)
{
  const std::string g1 = addGame("g1", "galeward");
  const std::string g2 = addGame("g2", "nebulon");
  session().answers["galeward"].immediate = Tessor2Result::BUSY;
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  for (int i = 0; i < 3; i++)
  {
    app.tick();
    ASSERT_TRUE(session().waitIdle());
  }
  const std::vector<std::string> sent = {check(g1, "galeward"), check(g2, "nebulon"), check(g1, "galeward")};
  EXPECT_EQ(session().requests(), sent);
  EXPECT_TRUE(log_.contains("Couldn't check version of " + g1 + "/galeward.tsp, error 1"));
  EXPECT_FALSE(app.targets().at(g1).checked);
  EXPECT_TRUE(app.targets().at(g1).lastCheckFailed);
  EXPECT_TRUE(app.targets().at(g2).checked);
  EXPECT_FALSE(app.targets().at(g2).lastCheckFailed);
}

TEST_F(AgentCheckTest, aFailedCheckIsKeptAsFailedAndTriedAgainAtTheNextRescan)
{
  const std::string g1 = addGame("g1", "galeward");
  session().answers["galeward"].result = Tessor2Result::TIMEOUT;
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_TRUE(app.targets().at(g1).lastCheckFailed);
  EXPECT_NE(app.targets().at(g1).lastCheck, 0);
  app.tick();
  EXPECT_EQ(session().requests().size(), 1u);

  // The rescan five minutes on asks again, without waiting for the check interval.
  session().answers["galeward"].result = Tessor2Result::OK;
  app.fireRescanTimer();
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_EQ(session().requests().size(), 2u);
  EXPECT_TRUE(log_.contains("galeward seems current"));
  EXPECT_FALSE(app.targets().at(g1).lastCheckFailed);

  // A check that worked waits for the interval again.
  app.fireRescanTimer();
  app.tick();
  EXPECT_EQ(session().requests().size(), 2u);
}

TEST_F(AgentCheckTest, checksReachAPackageMasterSignedByTheDeploymentsOwnAuthority)
{
  // The agent's own session, against a package master whose certificate a private authority signed; the
  // deployment names that authority's bundle.
  const TestCa &ca = TestCa::shared();
  ASSERT_TRUE(ca.ok());
  TestHttpServer master(ca);
  ASSERT_TRUE(master.ok());
  master.reply("/tsitem/get_version.php", {.body = "1.2.3"});
  const std::string host = "127.0.0.1:" + std::to_string(master.port());
  ScopedEnv masterEnv("VORNAK_PACKAGE_MASTER_HOST", host.c_str());
  ScopedEnv bundleEnv("VORNAK_PACKAGE_CA_BUNDLE", ca.caFile().c_str());
  tsDeploymentReload();
  agent_set_session_factory(nullptr);

  const std::string game = addGame("g1", "galeward", "", "", false);
  ASSERT_TRUE(tsWriteTextFile(game + "/galeward.tsp", "d4:infod4:name4:gamee3:tspd7:version5:1.2.3ee"));
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  app.tick();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestWaitMs);
  while (!log_.contains("galeward seems current") && !log_.contains("Couldn't check version of galeward") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(log_.contains("galeward seems current")) << log_.text();
  EXPECT_EQ(master.requests("/tsitem/get_version.php").size(), 1u);
  TsHttp::instance().setCaBundle("127.0.0.1", ""); // the client is process-wide
}

TEST_F(AgentCheckTest, aProjectNameWithADotIsCheckedThroughTheManifestTheUpdaterWrote)
{
  // The updater installs the manifest of "p.beta" as p.tsp, its list of files still to fetch beside it.
  const std::string game = addGame("g1", "p.beta");
  ASSERT_TRUE(tsPathExists(game + "/p.tsp"));
  ASSERT_TRUE(tsWriteTextFile(game + "/p.tsp.update", "l10:data/a.bine"));
  session().answers["p.beta"] = {};
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  EXPECT_EQ(session().requests(), std::vector<std::string>{"check " + game + " p.beta"});
  EXPECT_TRUE(log_.contains("Update of p.beta didn't finish")) << log_.text();
  EXPECT_TRUE(waitLauncherRecord(game));
}
} // namespace
