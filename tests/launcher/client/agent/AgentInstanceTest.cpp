#include "agent/agentInstance.h"

#include "tessor2/base/tsInstanceLock.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/scopedEnv.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace
{
class AgentInstanceTest : public ::testing::Test
{
protected:
  std::string socketPath() const { return dir_ / "vornak/VornakVnAgentMessage.sock"; }

  TestTempDir dir_;
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
};

TEST_F(AgentInstanceTest, aSecondAgentIsRefused)
{
  InstanceLock first;
  ASSERT_EQ(first.acquire("VornakTrayUpdateAppMutex"), InstanceLock::Acquired);
  // Children: the agent's lock is process-wide state.
  const int code = testRunInChild(
      []
      {
        EngineLogCapture log;
        if (agent_lock_single_instance()) return 1;
        return log.contains("Another instance detected, error code 11") ? 0 : 2;
      });
  EXPECT_EQ(code, 0);
  first.release();
  EXPECT_EQ(testRunInChild([] { return agent_lock_single_instance() ? 0 : 1; }), 0);
}

TEST_F(AgentInstanceTest, aLockThatCannotBeHadIsLoggedWithItsReasonAndTheAgentRunsOn)
{
  const std::string folder = dir_ / "vornak";
  struct Case
  {
    const char *what;
    std::function<void()> spoil;
    const char *line;
  } cases[] = {
      // CI runs as root: the folder is given to nobody, as another user who made it first would own it.
      {"runtime folder of another user", [&] { ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0); },
       "Couldn't take the single-instance lock: no runtime folder of this user; running without it and "
       "without the launcher's messages"},
      {"lock file that is a folder",
       [&] { ASSERT_EQ(mkdir((folder + "/VornakTrayUpdateAppMutex.lock").c_str(), 0700), 0); },
       "Couldn't take the single-instance lock, error 21 (Is a directory); running without it and without "
       "the launcher's messages"},
  };
  for (const Case &c : cases)
  {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    c.spoil();
    const int code = testRunInChild(
        [&]
        {
          EngineLogCapture log;
          if (!agent_lock_single_instance()) return 1;
          if (!log.contains(c.line) || log.contains("Another instance")) return 2;
          // No socket: without the lock it could be another agent's.
          return agent_message_socket() == -1 && access(socketPath().c_str(), F_OK) != 0 ? 0 : 3;
        });
    EXPECT_EQ(code, 0) << c.what;
    ASSERT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
  }
}

TEST_F(AgentInstanceTest, theLockHolderReceivesOnItsSocketUntilItGivesBoth)
{
  // A stale socket file from an agent that ended without removing it.
  ASSERT_EQ(mkdir((dir_ / "vornak").c_str(), 0700), 0);
  std::ofstream(socketPath()) << "stale";
  const int code = testRunInChild(
      [&]
      {
        if (!agent_lock_single_instance() || !agent_lock_single_instance()) return 1;
        struct stat st;
        if (stat(socketPath().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return 2;
        if (fcntl(agent_message_socket(), F_GETFD) != FD_CLOEXEC) return 3;
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socketPath().c_str());
        const int out = socket(AF_UNIX, SOCK_DGRAM, 0);
        const char message[8] = {'V', 'N', 'A', 'G', 1, 0, 0, 0};
        if (sendto(out, message, 8, 0, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 8)
          return 4;
        close(out);
        char in[16];
        if (recv(agent_message_socket(), in, sizeof(in), 0) != 8) return 5;
        // Given up: the socket file is gone and the lock is free for a new agent.
        agent_release_single_instance();
        if (access(socketPath().c_str(), F_OK) == 0 || agent_message_socket() != -1) return 6;
        InstanceLock next;
        return next.acquire("VornakTrayUpdateAppMutex") == InstanceLock::Acquired ? 0 : 7;
      });
  EXPECT_EQ(code, 0);
}
TEST_F(AgentInstanceTest, aLockHandedDownByTheStartingLauncherIsTakenOver)
{
  ASSERT_EQ(mkdir((dir_ / "vornak").c_str(), 0700), 0);
  const std::string lockFile = dir_ / "vornak/VornakTrayUpdateAppMutex.lock";
  std::ofstream(lockFile).close();
  struct Case
  {
    const char *what;
    bool handLockFile; // the variable names a descriptor of the lock file (else of another file)
    bool handedHoldsLock;
    const char *value; // the variable's value; null: the descriptor's number
    bool otherHolder;  // another process holds the lock
    bool runs;         // agent_lock_single_instance's answer
    bool ignored;      // "Ignoring VORNAK_AGENT_LOCK_FD" logged
  } cases[] = {
      {"the held lock handed down", true, true, nullptr, false, true, false},
      {"the lock file handed down, not yet locked", true, false, nullptr, false, true, false},
      {"another file: the lock is taken as usual", false, false, nullptr, false, true, true},
      {"another file while another agent runs", false, false, nullptr, true, false, true},
      {"the lock file while another agent holds it", true, false, nullptr, true, false, false},
      {"not a number", true, false, "3x", false, true, true},
  };
  for (const Case &c : cases)
  {
    InstanceLock other;
    if (c.otherHolder)
    {
      ASSERT_EQ(other.acquire("VornakTrayUpdateAppMutex"), InstanceLock::Acquired);
    }
    const int code = testRunInChild(
        [&]
        {
          EngineLogCapture log;
          // As the launcher leaves it: open, inheritable, locked when it took the lock.
          const int handed = open(c.handLockFile ? lockFile.c_str() : "/dev/null", O_RDWR);
          if (handed < 0 || (c.handedHoldsLock && flock(handed, LOCK_EX | LOCK_NB) != 0)) return 10;
          const std::string value = c.value ? c.value : std::to_string(handed);
          setenv("VORNAK_AGENT_LOCK_FD", value.c_str(), 1);
          if (agent_lock_single_instance() != c.runs) return 1;
          if (log.contains("Ignoring VORNAK_AGENT_LOCK_FD") != c.ignored) return 2;
          // Seen by no program it starts.
          if (getenv("VORNAK_AGENT_LOCK_FD")) return 3;
          if (!c.runs) return 0;
          if (agent_message_socket() < 0) return 4;
          if (c.handLockFile && !c.value && fcntl(handed, F_GETFD) != FD_CLOEXEC) return 5;
          InstanceLock second;
          return second.acquire("VornakTrayUpdateAppMutex") == InstanceLock::Busy ? 0 : 6;
        });
    EXPECT_EQ(code, 0) << c.what;
    other.release();
    // The child's lock ended with it.
    InstanceLock after;
    EXPECT_EQ(after.acquire("VornakTrayUpdateAppMutex"), InstanceLock::Acquired) << c.what;
  }
}
} // namespace
