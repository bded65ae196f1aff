// The vnagent program with a game registered from a folder whose name holds a backslash ("Back\Slash"),
// beside the folder of the slash spelling ("Back/Slash") that holds a manifest, a launcher and a running
// program of its own. A '\' is an ordinary character of a Linux name: the agent keeps the registration,
// checks the game in its own folder (no manifest there, and the package master knows a version, so the
// game is restored) and starts that folder's launcher in the background; the other folder is never taken
// for the game, its program does not hold the check, and not a byte of it changes.
#include "agentDisplay.h"
#include "hovlan/agentSupport/tsAgent.h"
#include "launcher/client/pravel/updateFixtures.h"
#include "testPaths.h"

#include "support/net/TestCa.h"
#include "support/net/TestChildProcess.h"
#include "support/net/TestHttpServer.h"
#include "support/net/TestTempDir.h"
#include "support/net/UdpReceiver.h"
#include "support/testFiles.h"
#include "support/testWait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The launcher stand-in: writes its working folder and its arguments, one per line, beside itself.
constexpr char kRecordingStandIn[] = R"sh(#!/bin/sh
{ pwd; printf '%s\n' "$@"; } > "$0.args.tmp"
mv "$0.args.tmp" "$0.args"
)sh";

void write_program(const std::string &path, const std::string &text)
{
  fs::create_directories(fs::path(path).parent_path());
  test_files::write_file(path, text);
  ::chmod(path.c_str(), 0755);
}

TEST(AgentBackslashFolderTest, theGameIsCheckedAndItsLauncherStartedInItsOwnFolderNotTheSlashSpelling)
{
  ASSERT_FALSE(agent_test_display().empty()) << "Xvfb did not start";
  TestTempDir dir;
  const std::string game = dir.file("games/Back\\Slash");
  const std::string other = dir.file("games/Back/Slash");
  write_program(game + "/launcher", kRecordingStandIn);
  write_program(other + "/launcher", kRecordingStandIn);
  test_files::write_file(other + "/game.tsp", "a manifest of another game");
  test_files::write_file(other + "/settings.blk", "language:t=\"English\"\n");
  // A program of the other folder runs for the whole test: it is no program of the game.
  fs::create_directories(other + "/bin");
  fs::copy_file("/bin/sleep", other + "/bin/game");
  TestChildProcess running;
  ASSERT_TRUE(running.start({other + "/bin/game", "120"}, dir.file("sleeper.log")));
  const std::string image = "/proc/" + std::to_string(running.pid()) + "/exe";
  std::error_code ec;
  ASSERT_TRUE(testWaitFor(kTestWaitMs, [&] { return fs::read_symlink(image, ec) == other + "/bin/game"; }));
  const auto before = update_fixtures::snapshot(dir.file("games/Back"));

  // Registered as the launcher registers it.
  std::string text;
  ASSERT_TRUE(tsAgentTargetText(game, "game", game + "/launcher", "", "", text));
  const std::string targets = dir.file("data/Vornak/VnAgent/targets");
  fs::create_directories(targets);
  const std::string target = targets + "/" + tsAgentTargetFileName(game);
  test_files::write_file(target, text);

  // The package master knows version 1 of the game.
  TestHttpServer master(TestCa::shared());
  ASSERT_TRUE(master.ok());
  master.reply("/tsitem/get_version.php", {.body = "1\n"});
  UdpReceiver statsd;
  fs::create_directories(dir.file("home"));
  fs::create_directories(dir.file("run"));
  fs::permissions(dir.file("run"), fs::perms::owner_all);
  TestChildProcess::Options options;
  options.env = {"VORNAK_PACKAGE_MASTER_HOST=127.0.0.1:" + std::to_string(master.port()),
                 "VORNAK_PACKAGE_CA_BUNDLE=" + TestCa::shared().caFile(),
                 "VORNAK_STATSD_HOST=127.0.0.1:" + std::to_string(statsd.port()),
                 "XDG_DATA_HOME=" + dir.file("data"),
                 "XDG_RUNTIME_DIR=" + dir.file("run"),
                 "HOME=" + dir.file("home"),
                 "LANG=C"};
  const std::string output = dir.file("agent.out");
  TestChildProcess agent;
  ASSERT_TRUE(agent.start({kVnAgent, "-log_dir", dir.file("logs")}, output, options));
  // The first check comes with the first tick, 5 s after the start.
  const bool started = testWaitFor(kTestProgramWaitMs, [&] { return fs::exists(game + "/launcher.args"); });
  agent.stop();
  const std::string log = test_files::read_file(output);
  ASSERT_TRUE(started) << log;
  EXPECT_EQ(test_files::read_file(game + "/launcher.args"), game + "\n-background\n") << log;
  EXPECT_NE(log.find("Target folder " + game), std::string::npos) << log;
  EXPECT_NE(log.find("File " + game + "/game.tsp doesn't exist"), std::string::npos) << log;
  EXPECT_NE(log.find("Running \"" + game + "/launcher\""), std::string::npos) << log;
  EXPECT_EQ(log.find("is running in"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(target)) << "the registration is kept\n" << log;

  running.stop();
  EXPECT_EQ(update_fixtures::snapshot(dir.file("games/Back")), before);
  EXPECT_FALSE(fs::exists(other + "/launcher.args"));
}
} // namespace
