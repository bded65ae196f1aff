// An update of a real game killed in the middle of its download, as a logout kills it, and the vnagent
// program checking that game afterwards: the package service calls the installed manifest current,
// and the agent starts the game's launcher in the background all the same, since the download's record
// of the files still to fetch is left behind. Loopback services and the updater program come from the
// updater tests (tests/e2e/updater).
#include "agentDisplay.h"
#include "hovlan/agentSupport/tsAgent.h"
#include "testPaths.h"
#include "updaterServices.h"

#include "support/net/TestChildProcess.h"
#include "support/net/UdpReceiver.h"
#include "support/scopedEnv.h"
#include "support/testFiles.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The launcher stand-in: writes its arguments, one per line, beside itself and ends.
constexpr char kRecordingLauncher[] = R"sh(#!/bin/sh
printf '%s\n' "$@" > "$0.args.tmp"
mv "$0.args.tmp" "$0.args"
)sh";

TEST(AgentUnfinishedUpdateTest, anUpdateKilledMidDownloadHasTheAgentStartTheLauncherInTheBackground)
{
  ASSERT_FALSE(agent_test_display().empty()) << "Xvfb did not start";
  // Version 1 comes fast from the seeder named as peer; version 2 only from the slowed web seed, so
  // that the kill lands in the middle of the update.
  UpdaterServices s(16 << 20, 300000);
  ASSERT_TRUE(s.publish(1)) << s.problem;
  const std::vector<std::string> job = {"-p", "game", "-f", s.gameFolder()};
  {
    std::vector<std::string> fromPeer = job;
    fromPeer.insert(fromPeer.end(), {"-pp", "127.0.0.1:" + std::to_string(s.peerPort())});
    UpdaterRun install(s, fromPeer);
    ASSERT_EQ(install.wait(), 0) << install.output();
  }
  ASSERT_TRUE(s.publish(2)) << s.problem;
  {
    UpdaterRun update(s, job);
    ASSERT_TRUE(update.waitMidDownload()) << update.output();
    update.signal(SIGKILL);
    update.wait(15000);
  }
  // Version 2's manifest is installed, its files are not all there.
  ASSERT_EQ(test_files::read_file(s.file("game.tsp")), s.manifest(2));
  ASSERT_TRUE(std::filesystem::exists(s.file("game.tsp.update")));
  std::string why;
  ASSERT_FALSE(s.gameMatches(2, &why));

  // The game registered with the agent, its launcher outside the game folder.
  const std::string launcher = s.dir().file("launcher/hovlan");
  std::filesystem::create_directories(s.dir().file("launcher"));
  test_files::write_file(launcher, kRecordingLauncher);
  chmod(launcher.c_str(), 0755);
  std::string target;
  ASSERT_TRUE(tsAgentTargetText(s.gameFolder(), "game", launcher, "", "", target));
  const std::string targets = s.dir().file("data/Vornak/VnAgent/targets");
  std::filesystem::create_directories(targets);
  test_files::write_file(targets + "/" + tsAgentTargetFileName(s.gameFolder()), target);

  // The agent of the next login, with the services' deployment.
  UdpReceiver statsd;
  std::vector<std::unique_ptr<ScopedEnv>> env;
  std::vector<std::string> settings = s.environment();
  settings.push_back("VORNAK_STATSD_HOST=127.0.0.1:" + std::to_string(statsd.port()));
  settings.push_back("HOME=" + s.dir().file("home"));
  settings.push_back("LANG=C");
  for (const std::string &e : settings)
  {
    const size_t eq = e.find('=');
    env.push_back(std::make_unique<ScopedEnv>(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str()));
  }
  const std::string output = s.dir().file("agent.out");
  TestChildProcess agent;
  ASSERT_TRUE(agent.start({kVnAgent, "-log_dir", s.dir().file("logs")}, output));
  // The first check comes with the first tick, 5 s after the start; its answer decides.
  testWaitFor(45000,
              [&]
              {
                return std::filesystem::exists(launcher + ".args") ||
                       test_files::read_file(output).find("seems current") != std::string::npos;
              });
  agent.stop();
  const std::string log = test_files::read_file(output);
  ASSERT_TRUE(std::filesystem::exists(launcher + ".args")) << log;
  EXPECT_EQ(test_files::read_file(launcher + ".args"), "-background\n");
  EXPECT_NE(log.find("Update of game didn't finish"), std::string::npos) << log;
  EXPECT_EQ(log.find("game seems current"), std::string::npos) << log;
}
} // namespace
