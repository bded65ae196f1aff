// Running the agent: its autostart entry, a fresh installation, and the start itself.
#include "hovlan/agentSupport/tsAgent.h"

#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/internal/agentLock.h"

#include "engine2/osApiWrappers/spawnProcess.h"
#include "tessor2/base/tsAutorun.h"
#include "tessor2/base/tsDesktopEntry.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsInstanceLock.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsString.h"
#include "tessor2/base/tsWinError.h"

namespace
{
constexpr int kAutorunTimeoutMs = 5000;

// The program of the autostart entry: its Exec key (in the "Desktop Entry" group) decoded, then its
// first argument unquoted. Empty when there is no entry or no such key.
std::string registered_agent_path()
{
  const std::string config = tsXdgConfigHome();
  if (config.empty()) return std::string();
  std::vector<uint8_t> bytes;
  if (!tsReadFile(config + "/autostart/" + tsWideToUtf8(kAgentAutorunName) + ".desktop", bytes))
    return std::string();
  bool mainGroup = false;
  for (const std::string &raw : tsSplit(std::string(bytes.begin(), bytes.end()), '\n'))
  {
    const std::string line = tsTrim(raw);
    if (!line.empty() && line[0] == '[')
    {
      mainGroup = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!mainGroup || eq == std::string::npos || tsTrim(line.substr(0, eq)) != "Exec") continue;
    std::string program, rest;
    if (!tsDesktopExecProgram(tsDesktopUnescapeString(tsTrim(line.substr(eq + 1))), program, rest))
      return std::string();
    return program;
  }
  return std::string();
}

// The autostart command of the agent: its path in double quotes, a '"' or '\' in it taken literally.
std::u16string autorun_command(const std::string &agentPath)
{
  std::string command = "\"";
  for (char c : agentPath)
  {
    if (c == '"' || c == '\\') command += '\\';
    command += c;
  }
  command += '"';
  return tsUtf8ToWide(command);
}

// Starts the agent unless one runs: argv [agentPath], in its folder, in a session of its own, with the
// environment.
void start_agent(const std::string &agentPath, const std::vector<std::string> &environment)
{
  // A launcher folder without the agent installs none; the starter could only fail on it.
  if (!tsPathExists(agentPath))
  {
    tsLog("Couldn't start %s, error %d", agentPath.c_str(), int(TS_ERROR_FILE_NOT_FOUND));
    return;
  }
  // The agent's own single-instance lock tells whether one runs. Taken here, it goes down to the new
  // agent, which keeps it: from now until that agent ends no other launcher finds it free, so two
  // launchers starting at once still start one agent. A lock that cannot be had at all (no private
  // runtime folder) lets the agent decide as it starts.
  InstanceLock agentLock;
  if (agentLock.acquire(kAgentInstanceLockName) == InstanceLock::Busy)
  {
    tsLog("Vornak.Net Agent runs already");
    return;
  }
  const std::string handed = std::string(kAgentLockFdVariable) + "=";
  std::vector<std::string> env;
  for (const std::string &entry : environment)
    if (!entry.starts_with(handed)) env.push_back(entry);
  if (agentLock.held()) env.push_back(handed + std::to_string(kSpawnHandedFd));
  std::vector<char *> argv = {const_cast<char *>(agentPath.c_str()), nullptr};
  std::vector<char *> envp;
  for (const std::string &entry : env) envp.push_back(const_cast<char *>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const std::string folder = tsSysPathGetParent(agentPath);
  // A session of its own: the agent lives on when the launcher and its terminal or group go.
  if (const int err = os_spawn_process(agentPath.c_str(), argv.data(), envp.data(), folder.c_str(), false,
                                       pid, true, agentLock.descriptor()))
  {
    tsLog("Couldn't start %s, error %d", agentPath.c_str(), tsWinErrorFromErrno(err));
    return;
  }
  // It usually outlives the launcher; one that ends first is reaped.
  os_reap_process_later(pid);
  tsLog("Started %s", agentPath.c_str());
}
} // namespace

bool tsAgentRun(const std::string &language, const std::string &keepFile,
                const std::vector<std::string> &environment)
{
  agent_support_internal::AgentLock lock;
  if (!lock.acquire()) return false;

  std::string agentPath = registered_agent_path();
  if (!agentPath.empty())
  {
    // A path stored in the autorun entry: kept as it is named.
    agentPath = tsSysPathInit(agentPath);
    // Only an absolute path names the same file wherever the session starts it.
    if (tsPathIsAbsolute(agentPath) && tsPathExists(agentPath) && !tsIsFolder(agentPath))
    {
      if (!tsAgentInstall(agentPath, language)) return false;
      tsLog("Running already installed Vornak.Net Agent from %s", agentPath.c_str());
      start_agent(agentPath, environment);
      return true;
    }
    tsLog("Vornak.Net Agent Autorun path %s doesn't exist", agentPath.c_str());
    agentPath.clear();
  }

  if (!tsAgentInstall(agentPath, language)) return false;
  tsAgentRemoveObsoleteTargets(keepFile);
  if (!tsSetAutorun(kAgentAutorunName, autorun_command(agentPath), kAutorunTimeoutMs)) return false;
  tsLog("Running just installed Vornak.Net Agent from %s", agentPath.c_str());
  start_agent(agentPath, environment);
  return true;
}

bool tsAgentRemoveAutorun()
{
  return tsDeleteAutorun(kAgentAutorunName, kAutorunTimeoutMs);
}
