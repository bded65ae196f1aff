// A launcher deployed as a publisher ships it, with its service hosts only in deployment.blk beside it:
// the background box on the app page installs and starts the real agent, which gets the same
// deployment, and the agent of the next login (started from its autostart entry) asks the deployment's
// package master (a loopback double with a private authority), never the built-in hosts.
#include "hovlanFixture.h"

#include "support/net/TestCa.h"
#include "support/net/TestChildProcess.h"
#include "support/net/TestHttpServer.h"
#include "support/testFiles.h"
#include "support/testWait.h"

#include <signal.h>
#include <unistd.h>

namespace
{
// Ends every process of the program (SIGKILL) when it goes: the agent runs detached from the test.
struct KillAtEnd
{
  std::string program;
  ~KillAtEnd()
  {
    for (pid_t pid : processes_of(program)) kill(pid, SIGKILL);
  }
};
} // namespace

TEST_F(HovlanTest, agentGetsTheLaunchersDeploymentAndAsksItsPackageMaster)
{
  // The deployment comes from the file beside the launcher alone.
  ScopedEnv noFile("VORNAK_DEPLOYMENT_FILE", nullptr);
  TestHttpServer packages(TestCa::shared());
  ASSERT_TRUE(packages.ok());
  packages.reply("/tsitem/get_version.php", TestHttpReply{.status = 404});

  const std::string program = installLauncher("app");
  ASSERT_TRUE(installBuild(temp_.file("app"), "agent"));
  std::string deployment = "package_master_host:t=\"127.0.0.1:" + std::to_string(packages.port()) +
                           "\"\npackage_ca_bundle:t=\"" + TestCa::shared().caFile() + "\"\n";
  for (const char *host : {"auth_host", "api_host", "purchase_host", "web_host", "cdn_config_host",
                           "launcher_update_host", "statsd_host", "event_log_host", "dht_router"})
    deployment += std::string(host) + ":t=\"127.0.0.1:1\"\n";
  deployment += "crash_submit_url:t=\"https://127.0.0.1:1/submit\"\nfailback_ip:t=\"127.0.0.1\"\n"
                "port_mapping:t=\"off\"\nlocal_discovery:t=\"off\"\n";
  test_files::write_file(temp_.file("app/deployment.blk"), deployment);

  const std::string installFolder = dataFolder() + "/Vornak/Program Files (x86)/VnAgent";
  const std::string agent = installFolder + "/vnagent";
  KillAtEnd agents{agent};
  auto launcher = start(program);
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine));
  // Keys typed while the view is still being laid out and painted may go nowhere: the person presses
  // them once the page shows.
  ASSERT_TRUE(waitDrawn(window)) << "the app page was not painted";
  // The background box, the page's third control.
  ASSERT_TRUE(pressKeys(window, {"Tab", "Tab", "Tab", "space"}));
  ASSERT_TRUE(waitLog(program, launcher->pid(), "Started " + agent)) << logOf(program, launcher->pid());
  EXPECT_EQ(test_files::read_file(installFolder + "/deployment.blk"), deployment);
  closeWindow(window);
  EXPECT_EQ(exit_code(launcher->wait(20000)), 0);

  // The agent the launcher started runs, one of it; it ends as a logout ends it.
  std::vector<pid_t> running;
  ASSERT_TRUE(testWaitFor(kTestWaitMs, [&] { return (running = processes_of(agent)).size() == 1; }))
      << running.size() << " agents\n"
      << agent_logs(installFolder);
  ASSERT_EQ(kill(running[0], SIGTERM), 0);
  ASSERT_TRUE(testWaitFor(kTestWaitMs, [&] { return processes_of(agent).empty(); }));
  const size_t asked = packages.requests("/tsitem/get_version.php").size();

  // The next login starts the agent from its autostart entry, without the launcher's environment; with
  // the launcher gone its first check asks the game's version.
  const std::string entry = test_files::read_file(configFolder() + "/autostart/Vornak.Net Agent.desktop");
  ASSERT_NE(entry.find("Exec=\"" + agent + "\"\n"), std::string::npos) << entry;
  Launched login(agent, {}, temp_.file("agent-output.txt"));
  EXPECT_TRUE(testWaitFor(60000, [&] { return packages.requests("/tsitem/get_version.php").size() > asked; }))
      << agent_logs(installFolder);
  // The logout ends this agent too: its log then holds its whole run for the checks below.
  ASSERT_EQ(kill(login.pid(), SIGTERM), 0);
  EXPECT_EQ(exit_code(login.wait(kTestWaitMs)), 0) << agent_logs(installFolder);
  const std::string logs = agent_logs(installFolder);
  EXPECT_EQ(logs.find(".invalid"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("HOST_RESOLVE"), std::string::npos) << logs;
  // The launcher's agent took over the lock it was handed; neither agent found another one running.
  EXPECT_EQ(logs.find("Ignoring VORNAK_AGENT_LOCK_FD"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Another instance"), std::string::npos) << logs;
}
