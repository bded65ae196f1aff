// How the check cycle takes the end of a launcher it started in the background: a run that failed (the
// launcher ends with an exit code of its own, or by a signal) is a failed check, asked again at the
// next rescan; one that brought the game up to date, or that found another launcher of the game
// running, is not. The launchers are shell stand-ins ending as each case says; the version answers
// come from the session double on worker threads (also run under ThreadSanitizer).
#include "agentTestFixture.h"

#include "agent/agentApp.h"
#include "agent/agentSettings.h"

#include "tessor2/base/tsFile.h"

#include "support/scopedEnv.h"
#include "support/testWait.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
class AgentBackgroundRunTest : public AgentAppFixture
{
protected:
  void SetUp() override { agent_settings().setCheckIntervalName("10m"); }
  void TearDown() override { agent_settings().setCheckIntervalName("default"); }
};

TEST_F(AgentBackgroundRunTest, aFailedBackgroundRunIsAFailedCheckAskedAgainAtTheNextRescan)
{
  const struct
  {
    const char *what;
    const char *end; // how the launcher stand-in ends
    bool failed;
    const char *line; // what the agent logs of the end
  } cases[] = {
      {"the game brought up to date", "exit 0", false, "The background launcher of p ended (exit code 0)"},
      {"another launcher of the game runs", "exit 255", false,
       "The background launcher of p ended (exit code 255)"},
      {"the update failed", "exit 2", true,
       "The background launcher of p failed (exit code 2): checked again at the next rescan"},
      {"the launcher crashed", "exit 1", true,
       "The background launcher of p failed (exit code 1): checked again at the next rescan"},
      {"the launcher was killed", "kill -9 $$", true,
       "The background launcher of p failed (signal 9): checked again at the next rescan"},
  };
  int n = 0;
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string game = addGame("game" + std::to_string(n++), "p");
    ASSERT_TRUE(tsWriteTextFile(launcher(game), std::string("#!/bin/sh\n") + c.end + "\n"));
    chmod(launcher(game).c_str(), 0755);
    newSession().answers["p"].newer = true;
    log_.clear();
    TickedApp app;
    ASSERT_TRUE(app.startChecks());
    app.tick();
    ASSERT_TRUE(session().waitIdle());
    ASSERT_TRUE(log_.contains("Newer version of p available"));
    const int64_t checked = app.targets().at(game).lastCheck;
    EXPECT_NE(checked, 0);
    EXPECT_FALSE(app.targets().at(game).lastCheckFailed);

    // The end is taken at a tick after the launcher has ended.
    EXPECT_TRUE(testWaitFor(kTestWaitMs,
                            [&]
                            {
                              app.tick();
                              return log_.contains(c.line);
                            }));
    EXPECT_EQ(app.targets().at(game).lastCheckFailed, c.failed);
    EXPECT_GE(app.targets().at(game).lastCheck, checked);
    EXPECT_EQ(session().requests().size(), 1u);

    // The rescan asks again about a failed run's game only, without waiting for the check interval; the
    // answer this time is that the game is current.
    session().answers["p"].newer = false;
    app.fireRescanTimer();
    app.tick();
    ASSERT_TRUE(session().waitIdle());
    EXPECT_EQ(session().requests().size(), c.failed ? 2u : 1u);
    EXPECT_EQ(log_.contains("p seems current"), c.failed);
    EXPECT_FALSE(app.targets().at(game).lastCheckFailed);
    ASSERT_TRUE(tsDeleteFile(targetFile(game)));
  }
}

// A game whose background launcher keeps failing: each failure makes the next ask wait twice as many
// rescans (1, 2, 4), and "Last check failed" comes back with each failed run, although it goes while
// the launcher each check starts runs; a run that brings the game up to date clears it for good, and
// the game waits for the interval.
TEST_F(AgentBackgroundRunTest, aGameWhoseRunsKeepFailingIsAskedAtALengtheningPaceAndShownFailed)
{
  agent_settings().setCheckIntervalName("12h");
  const std::string game = addGame("game", "p");
  const auto launcherEnds = [&](const char *code)
  {
    ASSERT_TRUE(tsWriteTextFile(launcher(game), std::string("#!/bin/sh\nexit ") + code + "\n"));
    chmod(launcher(game).c_str(), 0755);
  };
  launcherEnds("2");
  session().answers["p"].newer = true;
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  // Ticks until the launcher the last request started has ended and its end is noted.
  size_t ends = 0;
  const auto runEnds = [&](const std::string &line)
  {
    ends++;
    return testWaitFor(kTestWaitMs,
                       [&]
                       {
                         app.tick();
                         size_t n = 0;
                         for (const std::string &piece : log_.lines())
                           n += piece.find(line) != std::string::npos;
                         return n == ends;
                       });
  };
  const std::string failed = "The background launcher of p failed (exit code 2)";
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  ASSERT_TRUE(runEnds(failed));
  EXPECT_TRUE(log_.contains(failed + ": checked again at the next rescan"));
  EXPECT_TRUE(app.targets().at(game).lastCheckFailed);

  // The rescans that ask again, counted from each failure: the first, then the second, then the fourth.
  for (int wait : {1, 2, 4})
  {
    SCOPED_TRACE("a wait of " + std::to_string(wait) + " rescans");
    const size_t asked = session().requests().size();
    for (int rescan = 1; rescan < wait; rescan++)
    {
      app.fireRescanTimer();
      app.tick();
      EXPECT_EQ(session().requests().size(), asked) << "rescan " << rescan;
    }
    if (wait == 4) launcherEnds("0"); // this time the run brings the game up to date
    app.fireRescanTimer();
    app.tick();
    ASSERT_TRUE(session().waitIdle());
    ASSERT_EQ(session().requests().size(), asked + 1);
    // The request got its answer and started the launcher: the update is under way, not failed, until
    // the launcher's end says otherwise.
    EXPECT_FALSE(app.targets().at(game).lastCheckFailed);
    if (wait == 4) ends = 0; // another line from now on
    ASSERT_TRUE(runEnds(wait == 4 ? "The background launcher of p ended (exit code 0)" : failed));
    if (wait < 4)
    {
      EXPECT_TRUE(log_.contains(failed + ": checked again in " + std::to_string(2 * wait) + " rescans"));
      EXPECT_TRUE(app.targets().at(game).lastCheckFailed);
    }
  }
  EXPECT_FALSE(app.targets().at(game).lastCheckFailed);
  const size_t asked = session().requests().size();
  for (int rescan = 0; rescan < 4; rescan++)
  {
    app.fireRescanTimer();
    app.tick();
  }
  EXPECT_EQ(session().requests().size(), asked);
}

// A game whose last check failed shows so no longer once a check has started its launcher to update
// it, through the whole run (the settings window said "Last check failed" through a successful update
// and its seeding); the failures in a row stay meanwhile, so a run that fails too is asked about again
// at the lengthening pace. The launcher stand-in runs until the test writes the code it is to end with.
TEST_F(AgentBackgroundRunTest, aLauncherStartedToUpdateTheGameClearsLastCheckFailedWhileItRuns)
{
  agent_settings().setCheckIntervalName("12h");
  const std::string game = addGame("game", "p");
  const std::string end = game + "/end";
  // At most a minute, should the test end before it says.
  const std::string script = "#!/bin/sh\n"
                             "i=0\n"
                             "while [ $i -lt 1200 ]; do\n"
                             "  [ -s '" + end + "' ] && exit $(cat '" + end + "')\n"
                             "  sleep 0.05; i=$((i + 1))\n"
                             "done\n"
                             "exit 1\n";
  ASSERT_TRUE(tsWriteTextFile(launcher(game), script));
  chmod(launcher(game).c_str(), 0755);
  session().answers["p"].result = Tessor2Result::TIMEOUT;
  TickedApp app;
  ASSERT_TRUE(app.startChecks());
  app.tick();
  ASSERT_TRUE(session().waitIdle());
  ASSERT_TRUE(app.targets().at(game).lastCheckFailed);
  ASSERT_EQ(app.targets().at(game).failures, 1);

  // Asks again at a rescan; the answer starts the launcher, which runs until it is told how to end.
  const auto startRun = [&](int rescans)
  {
    ::unlink(end.c_str());
    session().answers["p"] = {.newer = true};
    const size_t asked = session().requests().size();
    for (int rescan = 0; rescan < rescans; rescan++)
    {
      app.fireRescanTimer();
      app.tick();
    }
    ASSERT_TRUE(session().waitIdle());
    ASSERT_EQ(session().requests().size(), asked + 1);
    ASSERT_TRUE(log_.contains("Running \"" + launcher(game) + "\""));
  };
  const auto runEnds = [&](const char *code, const std::string &line)
  {
    ASSERT_TRUE(tsWriteTextFile(end, code));
    EXPECT_TRUE(testWaitFor(kTestWaitMs,
                            [&]
                            {
                              app.tick();
                              return log_.contains(line);
                            }));
  };

  startRun(1);
  for (int tick = 0; tick < 3; tick++)
  {
    EXPECT_FALSE(app.targets().at(game).lastCheckFailed) << "tick " << tick;
    EXPECT_EQ(app.targets().at(game).failures, 1) << "tick " << tick;
    app.tick();
  }
  runEnds("2", "The background launcher of p failed (exit code 2): checked again in 2 rescans");
  EXPECT_TRUE(app.targets().at(game).lastCheckFailed);
  EXPECT_EQ(app.targets().at(game).failures, 2);

  startRun(2);
  EXPECT_FALSE(app.targets().at(game).lastCheckFailed);
  EXPECT_EQ(app.targets().at(game).failures, 2);
  runEnds("0", "The background launcher of p ended (exit code 0)");
  EXPECT_FALSE(app.targets().at(game).lastCheckFailed);
  EXPECT_EQ(app.targets().at(game).failures, 0);
}

// A background run that ends without a failure (exit code 0, as a launcher stopped by a logout ends,
// or 255 for another launcher of the game) while the game is still marked unfinished: no failure is
// counted and nothing shows as failed, but the game is asked again at the next rescan, which starts
// the launcher to finish it; runs that keep ending so wait as failures do (1, then 2 rescans). Once a
// run finishes the update the game waits for the check interval.
TEST_F(AgentBackgroundRunTest, aRunEndingWithTheGameUnfinishedIsAskedAgainAtTheNextRescanWithoutAFailure)
{
  agent_settings().setCheckIntervalName("12h");
  for (const char *code : {"0", "255"})
  {
    SCOPED_TRACE(std::string("exit ") + code);
    const std::string game = addGame(std::string("game") + code, "p");
    const std::string list = game + "/p.tsp.update";
    ASSERT_TRUE(tsWriteTextFile(list, "l5:a.bine"));
    // The stand-in ends as told, leaving the game unfinished unless the test says it finishes.
    const std::string finishes = game + "/finishes";
    ASSERT_TRUE(tsWriteTextFile(launcher(game), "#!/bin/sh\n[ -e '" + finishes + "' ] && rm -f '" + list +
                                                    "'\nexit " + code + "\n"));
    chmod(launcher(game).c_str(), 0755);
    newSession().answers["p"].newer = true;
    log_.clear();
    TickedApp app;
    ASSERT_TRUE(app.startChecks());
    const std::string ended = std::string("The background launcher of p ended (exit code ") +
                              (code[0] == '0' ? "0" : "255") + ")";
    // Ticks until the run the last request started has ended with the line, the n-th of its kind.
    const auto runEnds = [&](const std::string &line, size_t n)
    {
      return testWaitFor(kTestWaitMs,
                         [&]
                         {
                           app.tick();
                           size_t seen = 0;
                           for (const std::string &piece : log_.lines())
                             seen += piece.find(line) != std::string::npos;
                           return seen == n;
                         });
    };
    const auto expectNoFailure = [&]
    {
      EXPECT_FALSE(app.targets().at(game).lastCheckFailed);
      EXPECT_EQ(app.targets().at(game).failures, 0);
      EXPECT_FALSE(log_.contains("The background launcher of p failed"));
    };
    app.tick();
    ASSERT_TRUE(session().waitIdle());
    ASSERT_TRUE(runEnds(ended + " before the update finished: checked again at the next rescan", 1));
    expectNoFailure();

    // The next rescan asks; the installed manifest is current, and the game unfinished.
    session().answers["p"].newer = false;
    app.fireRescanTimer();
    app.tick();
    ASSERT_TRUE(session().waitIdle());
    ASSERT_EQ(session().requests().size(), 2u);
    EXPECT_TRUE(log_.contains("Update of p didn't finish"));
    ASSERT_TRUE(runEnds(ended + " before the update finished: checked again in 2 rescans", 1));
    expectNoFailure();

    // A second such run in a row waits two rescans; this time the run finishes the update.
    ASSERT_TRUE(tsWriteTextFile(finishes, "yes"));
    app.fireRescanTimer();
    app.tick();
    EXPECT_EQ(session().requests().size(), 2u);
    app.fireRescanTimer();
    app.tick();
    ASSERT_TRUE(session().waitIdle());
    ASSERT_EQ(session().requests().size(), 3u);
    ASSERT_TRUE(runEnds(ended, 3));
    EXPECT_FALSE(tsPathExists(list));
    expectNoFailure();
    for (int rescan = 0; rescan < 4; rescan++)
    {
      app.fireRescanTimer();
      app.tick();
    }
    EXPECT_EQ(session().requests().size(), 3u);
    ASSERT_TRUE(tsDeleteFile(targetFile(game)));
  }
}

// The pace: the next rescan after a first failure, then twice as many rescans after each further
// failure in a row, never more than fit in the check interval (the default one for "once").
TEST_F(AgentBackgroundRunTest, thePaceOfAskingAgainDoublesUpToTheCheckInterval)
{
  const int fiveMinutes = 300000, twoHours = 7200000;
  const struct
  {
    int failures, rescanMs, intervalMs, rescans;
  } cases[] = {
      {1, fiveMinutes, twoHours, 1},  {2, fiveMinutes, twoHours, 2},  {3, fiveMinutes, twoHours, 4},
      {5, fiveMinutes, twoHours, 16}, {6, fiveMinutes, twoHours, 24}, {40, fiveMinutes, twoHours, 24},
      {3, fiveMinutes, 600000, 2},    {3, fiveMinutes, -1, 4},        {9, fiveMinutes, -1, 24},
      {1, fiveMinutes, 60000, 1},     {12, 2000, twoHours, 2048},     {1000, 2000, twoHours, 3600},
      {0, fiveMinutes, twoHours, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(agent_retry_rescans(c.failures, c.rescanMs, c.intervalMs), c.rescans)
        << c.failures << " failures, rescans every " << c.rescanMs << " ms, interval " << c.intervalMs
        << " ms";
}

// The rescan period is five minutes; an end-to-end test may ask for a shorter one, never for a period
// under a second or over the five minutes.
TEST_F(AgentBackgroundRunTest, aTestMayShortenTheRescanPeriod)
{
  const struct
  {
    const char *value; // null: unset
    int ms;
  } cases[] = {
      {nullptr, kAgentRescanMs}, {"2000", 2000}, {"1000", 1000}, {"300000", 300000}, {"999", kAgentRescanMs},
      {"300001", kAgentRescanMs}, {"2s", kAgentRescanMs}, {"", kAgentRescanMs}, {"-5000", kAgentRescanMs},
  };
  for (const auto &c : cases)
  {
    ScopedEnv seam("VORNAK_TEST_AGENT_RESCAN_MS", c.value);
    EXPECT_EQ(agent_rescan_ms(), c.ms) << (c.value ? c.value : "unset");
  }
}
} // namespace
