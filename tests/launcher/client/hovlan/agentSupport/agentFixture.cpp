/*
 * Gives each test its own user folders, launcher path and environment, and collects what the code
 * under test does to the agent. Messages to a running agent arrive at a datagram socket bound in
 * the agent's place, while agents that get started are real child processes that each leave one
 * record file. The fixture must exist before such a socket is bound, because it first makes the
 * runtime folder and sets the variables. Both record reading and teardown poll with a deadline,
 * since the agents run on their own time.
 */
#include "agentFixture.h"

#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/internal/agentSupportHooks.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

AgentSocketReceiver::AgentSocketReceiver() : path_(agent_message_socket_path())
{
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed, so copying at most one byte less than the array leaves a final zero.
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  ::unlink(path_.c_str());
  // bind fails when the path already exists, hence the unlink before it. An empty path is caught
  // first: Linux would take an address starting with a zero byte as an abstract name and bind
  // without any file.
  if (path_.empty() || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
    ADD_FAILURE() << "cannot bind " << path_;
}

AgentSocketReceiver::~AgentSocketReceiver()
{
  ::close(fd_);
  ::unlink(path_.c_str());
}

std::optional<uint32_t> AgentSocketReceiver::receive(int timeoutMs)
{
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
  uint8_t buf[64];
  const ssize_t n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
  uint32_t command;
  // The sign is tested before the cast, which would turn -1 into a huge length.
  if (n < 0 || !agent_message_decode(buf, size_t(n), command)) return std::nullopt;
  return command;
}

std::vector<uint32_t> AgentSocketReceiver::drain()
{
  // A local datagram is queued by the time its send returns, so polling with a timeout of 0 finds
  // it.
  std::vector<uint32_t> commands;
  while (const std::optional<uint32_t> c = receive(0)) commands.push_back(*c);
  return commands;
}

AgentFixture::AgentFixture()
{
  for (const char *sub : {"home", "data", "config", "run", "launcher", "records"})
    fs::create_directories(dir_ / sub);
  ::chmod((dir_ / "run").c_str(), 0700);
  const std::pair<const char *, std::string> vars[] = {
      {"HOME", dir_ / "home"},
      {"XDG_DATA_HOME", dir_ / "data"},
      {"XDG_CONFIG_HOME", dir_ / "config"},
      {"XDG_RUNTIME_DIR", dir_ / "run"},
      // The launcher's own credentials, which must not reach the agent.
      {"DMM_TOKEN", "secret-token"},
  };
  for (const auto &[name, value] : vars) env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
  // The list is written out rather than copied from the process, so a variable such as DMM_TOKEN
  // in an agent's record can only have leaked from the launcher's side.
  environment_ = {"VN_AGENT_RECORD=" + (dir_ / "records"), "VN_AGENT_MARKER=1", "PATH=/usr/bin:/bin"};

  test_files::write_file(launcherPath(), "");
  agent_support_internal::Hooks hooks;
  hooks.launcherPath = launcherPath();
  agent_support_internal::set_hooks(&hooks);
}

AgentFixture::~AgentFixture()
{
  agent_support_internal::set_hooks(nullptr);
  // Agents started by the test run in folders below the temporary folder; they end on their own, and
  // the folder is removed only then, so none of them writes into it while it is being removed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestWaitMs);
  // The wait runs in the destructor's body because members, dir_ among them, are destroyed after
  // it.
  while (testAnyProcessIn(dir_.path()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void AgentFixture::putAgent(const char *standin, const std::string &path)
{
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(standin, path, fs::copy_options::overwrite_existing);
  ::chmod(path.c_str(), 0700);
}

void AgentFixture::putDumpsend(const std::string &bytes)
{
  const std::string path = launcherFolder() + "/dumpsend";
  test_files::write_file(path, bytes);
  ::chmod(path.c_str(), 0700);
}

std::string AgentFixture::gameFolder(const std::string &name)
{
  const std::string path = dir_ / ("games/" + name);
  fs::create_directories(path);
  return path;
}

void AgentFixture::registerAgent(const std::string &path)
{
  fs::create_directories(fs::path(autostartEntry()).parent_path());
  // The program is quoted because paths such as installFolder() contain spaces.
  test_files::write_file(autostartEntry(),
                         "[Desktop Entry]\nType=Application\nName=Vornak.Net Agent\nExec=\"" + path +
                             "\"\nTerminal=false\n");
}

// At the deadline this returns what there is, which may be fewer than count, so callers check the
// size. The folder is listed at least once, even with a timeout of 0.
std::vector<AgentStart> AgentFixture::agentStarts(size_t count, int timeoutMs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::string> records;
  for (;;)
  {
    records.clear();
    for (const std::string &name : fileNames(dir_ / "records"))
      if (name.find(".tmp") == std::string::npos) records.push_back(name);
    if (records.size() >= count || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<AgentStart> starts;
  // Names are sorted as text, so process 1000 comes before 999: the order says nothing about which
  // agent started first.
  for (const std::string &name : records)
  {
    AgentStart start;
    start.pid = pid_t(std::stoi(name)); // the record is named by the agent's process id
    std::ifstream in(dir_ / ("records/" + name));
    for (std::string line; std::getline(in, line);)
    {
      // Only the first '=' splits: "env=PATH=/usr/bin:/bin" gives the key "env" and the value
      // "PATH=/usr/bin:/bin".
      const size_t eq = line.find('=');
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "arg")
        start.args.push_back(value);
      else if (key == "cwd")
        start.cwd = value;
      else if (key == "leader")
        start.sessionLeader = value == "1";
      else if (key == "parent")
        start.parent = pid_t(std::stoi(value));
      else if (key == "env")
        start.env.push_back(value);
      else if (key == "fd")
        start.fds.push_back(value);
    }
    starts.push_back(start);
  }
  return starts;
}

std::vector<std::string> AgentFixture::fileNames(const std::string &folder)
{
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that does not exist yields an empty list instead of an
  // exception, so tests can check that nothing was written.
  for (const auto &entry : fs::directory_iterator(folder, ec))
    if (!entry.is_directory()) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
