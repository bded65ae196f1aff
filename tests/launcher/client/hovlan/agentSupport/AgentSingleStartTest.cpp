// One agent per user: a registration starts the agent only when none runs and hands the new agent its
// single-instance lock (two launchers at once: AgentRaceTest).
#include "agentFixture.h"

#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/tsAgent.h"

#include "support/testFiles.h"
#include "support/testWait.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsInstanceLock.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace
{
class AgentSingleStartTest : public AgentFixture
{
protected:
  AgentSingleStartTest() { putAgent(kAgentStandinNew, launcherFolder() + "/vnagent"); }
  // A stand-in still staying goes before the fixture waits for the processes below its folder.
  ~AgentSingleStartTest() override { ::unlink(stayFile().c_str()); }

  bool add(const std::vector<std::string> &extraEnvironment = {})
  {
    std::vector<std::string> environment = agentEnvironment();
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    return tsAgentAddTarget("galeward", gameFolder("Galeward"), "", "", "", environment);
  }
  // While this file exists, a started stand-in stays and keeps what it was handed.
  std::string stayFile() const { return dir_ / "stay"; }
  static bool lockFree()
  {
    InstanceLock probe;
    return probe.acquire(kAgentInstanceLockName) == InstanceLock::Acquired;
  }
};

TEST_F(AgentSingleStartTest, aRunningAgentIsNotStartedAgain)
{
  {
    InstanceLock running;
    ASSERT_EQ(running.acquire(kAgentInstanceLockName), InstanceLock::Acquired);
    ASSERT_TRUE(add());
    EXPECT_TRUE(log_.contains("Vornak.Net Agent runs already"));
    EXPECT_FALSE(log_.contains("Started "));
    EXPECT_TRUE(agentStarts(1, 300).empty());
  }
  // Once it has ended, the next registration starts one; a handed descriptor the caller's environment
  // names (inherited from elsewhere) is never passed on, only this start's.
  log_.clear();
  ASSERT_TRUE(add({"VORNAK_AGENT_LOCK_FD=9"}));
  const std::vector<AgentStart> starts = agentStarts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(std::count_if(starts[0].env.begin(), starts[0].env.end(),
                          [](const std::string &e) { return e.starts_with("VORNAK_AGENT_LOCK_FD="); }),
            1);
  EXPECT_NE(std::find(starts[0].env.begin(), starts[0].env.end(), "VORNAK_AGENT_LOCK_FD=3"),
            starts[0].env.end());
}

TEST_F(AgentSingleStartTest, theStartedAgentHoldsTheLockUntilItEnds)
{
  test_files::write_file(stayFile(), "");
  ASSERT_TRUE(add({"VN_AGENT_STAY=" + stayFile()}));
  ASSERT_EQ(agentStarts(1).size(), 1u);
  // The registration has ended; the lock is the agent's now.
  EXPECT_FALSE(lockFree());
  log_.clear();
  ASSERT_TRUE(add());
  EXPECT_TRUE(log_.contains("Vornak.Net Agent runs already"));
  EXPECT_EQ(agentStarts(2, 300).size(), 1u);
  ASSERT_TRUE(tsDeleteFile(stayFile()));
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [] { return lockFree(); }));
}

} // namespace
