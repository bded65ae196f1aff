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
