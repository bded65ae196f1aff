// The vnagent program's log file as a player finds it: each line is on disk once it is logged, while the
// agent runs (the settings window's "Application logs…" opens it) and after the agent was killed.
#include "agentDisplay.h"
#include "agent/agentVersion.h"
#include "testPaths.h"

#include "support/TestTempDir.h"
#include "support/net/TestChildProcess.h"
#include "support/net/UdpReceiver.h"
#include "support/testFiles.h"
#include "support/testWait.h"
#include "support/textOrder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The text of the log files in the folder (one agent ran there).
std::string logs_in(const std::string &folder)
{
  std::string text;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
    text += test_files::read_file(entry.path().string());
  return text;
}

TEST(AgentLogFileTest, theStartLinesAreInTheFileWhileTheAgentRunsAndAfterAKill)
{
  ASSERT_FALSE(agent_test_display().empty()) << "Xvfb did not start";
  TestTempDir dir;
  ASSERT_EQ(mkdir(dir.file("runtime").c_str(), 0700), 0);
  UdpReceiver statsd;
  TestChildProcess::Options options;
  options.env = {"HOME=" + dir.file("home"),
                 "XDG_DATA_HOME=" + dir.file("data"),
                 "XDG_CONFIG_HOME=" + dir.file("config"),
                 "XDG_RUNTIME_DIR=" + dir.file("runtime"),
                 "VORNAK_STATSD_HOST=127.0.0.1:" + std::to_string(statsd.port()),
                 "LANG=C"};
  const std::string logs = dir.file("logs");
  TestChildProcess agent;
  ASSERT_TRUE(agent.start({kVnAgent, "-log_dir", logs}, dir.file("agent.out"), options));

  // Up to the counter sent once its window is made: the agent is running, idle, from then on.
  const std::vector<std::string> startLines = {"Running Vornak.Net Agent\n",
                                               std::string("Vornak.Net Agent ") + AGENT_VERSION + "\n",
                                               "Sent metric \"run\"\n"};
  testWaitFor(kTestProgramWaitMs, [&] { return test_in_order(logs_in(logs), startLines); });
  ASSERT_TRUE(test_in_order(logs_in(logs), startLines)) << "log file: [" << logs_in(logs) << "]\noutput:\n"
                                                        << test_files::read_file(dir.file("agent.out"));
  ASSERT_TRUE(agent.running());

  // Killed as the out-of-memory killer or a logout's last signal ends it: nothing more is written.
  ASSERT_EQ(kill(agent.pid(), SIGKILL), 0);
  ASSERT_TRUE(testWaitFor(kTestWaitMs, [&] { return !agent.running(); }));
  EXPECT_TRUE(test_in_order(logs_in(logs), startLines)) << logs_in(logs);
}
} // namespace
