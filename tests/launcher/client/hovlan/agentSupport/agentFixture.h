// Test support of the agent-support module: the user's folders (home, data, configuration, runtime)
// in a temporary folder, a launcher folder holding the agent stand-in and a crash-report sender,
// a receiver bound at the agent's message socket, and the records the started stand-in leaves.
#pragma once

#include "support/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/tsLogCapture.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How the agent stand-in was started (see helpers/agentStandin.cpp).
struct AgentStart
{
  std::vector<std::string> args;
  std::string cwd;
  bool sessionLeader = false;
  pid_t pid = 0;    // the agent's process id
  pid_t parent = 0; // the process that started it
  std::vector<std::string> env;
  std::vector<std::string> fds; // what each descriptor names
};

// A datagram socket bound at the agent's socket path while in scope.
class AgentSocketReceiver
{
public:
  AgentSocketReceiver();
  ~AgentSocketReceiver();
  AgentSocketReceiver(const AgentSocketReceiver &) = delete;
  AgentSocketReceiver &operator=(const AgentSocketReceiver &) = delete;

  // The command of the next datagram, waiting up to timeoutMs; nullopt when none came or it was not an
  // agent message.
  std::optional<uint32_t> receive(int timeoutMs = 5000);
  // Every command already queued, without waiting.
  std::vector<uint32_t> drain();

private:
  int fd_ = -1;
  std::string path_;
};

class AgentFixture : public ::testing::Test
{
protected:
  AgentFixture();
  ~AgentFixture() override;

  // The launcher folder (its executable is launcherPath(), an empty file) and what it holds.
  std::string launcherFolder() const { return dir_ / "launcher"; }
  std::string launcherPath() const { return dir_ / "launcher/hovlan"; }
  // Puts a copy of a built stand-in (kAgentStandinOld / kAgentStandinNew) at path, mode 0700.
  void putAgent(const char *standin, const std::string &path);
  // Writes the launcher folder's dumpsend with these bytes (mode 0700).
  void putDumpsend(const std::string &bytes);

  // A game folder (created) below the temporary folder.
  std::string gameFolder(const std::string &name);

  // Places of the agent under the temporary data folder.
  std::string targetsFolder() const { return dir_ / "data/Vornak/VnAgent/targets"; }
  std::string settingsPath() const { return dir_ / "data/Vornak/VnAgent/vnagent.blk"; }
  std::string installFolder() const { return dir_ / "data/Vornak/Program Files (x86)/VnAgent"; }
  std::string autostartEntry() const { return dir_ / "config/autostart/Vornak.Net Agent.desktop"; }
  // Writes an autostart entry whose program is path.
  void registerAgent(const std::string &path);

  // The environment the tests start the agent with: a marker variable and where to record.
  const std::vector<std::string> &agentEnvironment() const { return environment_; }
  // The starts recorded so far, waiting up to timeoutMs until there are at least count of them.
  std::vector<AgentStart> agentStarts(size_t count, int timeoutMs = 5000);

  // Names of the files in a folder, sorted.
  static std::vector<std::string> fileNames(const std::string &folder);

  TestTempDir dir_;
  TsLogCapture log_;

private:
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::vector<std::string> environment_;
};
