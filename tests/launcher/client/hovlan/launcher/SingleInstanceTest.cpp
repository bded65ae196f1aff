// The activation sockets a start clears away: only those of launchers that ended without removing
// theirs (killed, or their display gone), never one of a running launcher nor any other entry of the
// runtime folder.
#include "hovlan/launcher/singleInstance.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/net/TestChildProcess.h"
#include "support/scopedEnv.h"
#include "support/testUnixSocket.h"
#include "tessor2/base/tsInstanceLock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
bool entry_exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string activation_socket_name(pid_t pid)
{
  return "hovlan-" + std::to_string(pid) + ".sock";
}
} // namespace

TEST(SingleInstanceTest, aStartRemovesOnlyTheSocketsOfLaunchersThatEnded)
{
  TestTempDir runtime, elsewhere;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  const std::string folder = vn_runtime_folder();
  ASSERT_FALSE(folder.empty());
  std::vector<pid_t> ended;
  for (int i = 0; i < 8; i++)
  {
    ended.push_back(testEndedPid());
    ASSERT_GT(ended.back(), 0);
  }
  TestChildProcess running;
  ASSERT_TRUE(running.start({"sleep", "60"}, elsewhere.file("sleep.log")));
  const auto at = [&](const std::string &name) { return folder + "/" + name; };

  // Removed: a killed launcher's socket.
  ASSERT_TRUE(testLeftUnixSocket(at(activation_socket_name(ended[0]))));
  ASSERT_TRUE(testLeftUnixSocket(at(activation_socket_name(ended[1]))));
  // Kept: one listened to (a launcher whose id this process namespace does not see).
  const int listening = testBoundUnixSocket(at(activation_socket_name(ended[2])));
  ASSERT_GE(listening, 0);
  // Kept: the socket of a process that runs, and this process's own.
  ASSERT_TRUE(testLeftUnixSocket(at(activation_socket_name(running.pid()))));
  ASSERT_TRUE(testLeftUnixSocket(at(activation_socket_name(getpid()))));
  // Kept: what is no socket itself: a file, a folder, a link to a socket nobody listens to.
  ASSERT_TRUE(std::ofstream(at(activation_socket_name(ended[3]))).good());
  ASSERT_EQ(mkdir(at(activation_socket_name(ended[4])).c_str(), 0700), 0);
  ASSERT_TRUE(testLeftUnixSocket(elsewhere.file("target.sock")));
  ASSERT_EQ(symlink(elsewhere.file("target.sock").c_str(), at(activation_socket_name(ended[5])).c_str()), 0);
  // Kept: sockets nobody listens to under names a launcher never gives its own.
  const std::vector<std::string> others = {
      "other-" + std::to_string(ended[6]) + ".sock",   "hovlan-0" + std::to_string(ended[6]) + ".sock",
      activation_socket_name(ended[6]) + ".old",       "hovlan-.sock",
      "hovlan-x" + std::to_string(ended[7]) + ".sock", "VornakVnAgentMessage.sock"};
  for (const std::string &name : others) ASSERT_TRUE(testLeftUnixSocket(at(name))) << name;

  EngineLogCapture log;
  remove_stale_activation_sockets();
  EXPECT_FALSE(entry_exists(at(activation_socket_name(ended[0]))));
  EXPECT_FALSE(entry_exists(at(activation_socket_name(ended[1]))));
  EXPECT_TRUE(log.contains(
      "Removed the activation socket of an ended launcher: " + at(activation_socket_name(ended[0])) + "\n"));
  EXPECT_TRUE(log.contains(
      "Removed the activation socket of an ended launcher: " + at(activation_socket_name(ended[1])) + "\n"));
  for (const pid_t pid : {ended[2], running.pid(), getpid(), ended[3], ended[4], ended[5]})
    EXPECT_TRUE(entry_exists(at(activation_socket_name(pid)))) << activation_socket_name(pid);
  EXPECT_TRUE(entry_exists(elsewhere.file("target.sock")));
  for (const std::string &name : others) EXPECT_TRUE(entry_exists(at(name))) << name;
  EXPECT_EQ(log.lines().size(), 2u) << log.text();
  close(listening);
}
