// Two launchers registering games at once, each in its own process, on a machine without the agent:
// both install, neither deletes the other's new target, and they start one agent between them.
#include "agentFixture.h"

#include "hovlan/agentSupport/tsAgent.h"

#include "support/testFiles.h"

#include "support/testProcess.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

extern char **environ;

namespace
{
using AgentRaceTest = AgentFixture;

pid_t start_registrar(const std::string &launcher, const std::string &project, const std::string &folder)
{
  // Each pauses after writing its target, so both have written theirs before either installs.
  std::vector<std::string> args = {kAgentRegistrar, launcher, project, folder, "300"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, kAgentRegistrar, nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

TEST_F(AgentRaceTest, twoFreshInstallationsAtOnceKeepBothTargets)
{
  putAgent(kAgentStandinNew, launcherFolder() + "/vnagent");
  const std::string a = gameFolder("A"), b = gameFolder("B");
  const pid_t first = start_registrar(launcherPath(), "alpha", a);
  const pid_t second = start_registrar(launcherPath(), "beta", b);
  for (const pid_t pid : {first, second})
  {
    const int status = testWaitChild(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<std::string> both = {tsAgentTargetFileName(a), tsAgentTargetFileName(b)};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(fileNames(targetsFolder()), both);
}

TEST_F(AgentRaceTest, twoLaunchersRegisteringAtOnceStartOneAgent)
{
  putAgent(kAgentStandinNew, launcherFolder() + "/vnagent");
  // The agent started first stays (holding the lock it was handed) while this file exists.
  const std::string stayFile = dir_ / "stay";
  test_files::write_file(stayFile, "");
  struct Leave
  {
    std::string file;
    ~Leave() { ::unlink(file.c_str()); }
  } leave{stayFile};
  // The registrars start the agent with their own environment.
  ScopedEnv record("VN_AGENT_RECORD", (dir_ / "records").c_str()), stay("VN_AGENT_STAY", stayFile.c_str());
  const pid_t first = start_registrar(launcherPath(), "alpha", gameFolder("A"));
  const pid_t second = start_registrar(launcherPath(), "beta", gameFolder("B"));
  for (const pid_t pid : {first, second})
  {
    const int status = testWaitChild(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(agentStarts(2, 500).size(), 1u);
}
} // namespace
