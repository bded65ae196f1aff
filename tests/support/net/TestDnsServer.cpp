#include "support/net/TestDnsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace
{

// A port free for both UDP and TCP on 127.0.0.1 at this moment (the kernel's pick).
int freePort()
{
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool tcpAccepts(int port)
{
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
  close(s);
  return ok;
}

} // namespace

TestDnsServer::TestDnsServer(const std::vector<std::pair<std::string, std::string>> &hosts)
{
  const std::string hostsFile = dir_.file("hosts");
  {
    std::ofstream f(hostsFile);
    for (const auto &[addr, name] : hosts) f << addr << ' ' << name << '\n';
  }
  const int port = freePort();
  if (!port) return;
  const std::vector<std::string> argv = {"dnsmasq",
                                         "--keep-in-foreground",
                                         "--conf-file=/dev/null",
                                         "--no-resolv",
                                         "--no-hosts",
                                         "--no-poll",
                                         "--addn-hosts=" + hostsFile,
                                         "--listen-address=127.0.0.1",
                                         "--bind-interfaces",
                                         "--port=" + std::to_string(port),
                                         "--pid-file=",
                                         "--user=" + std::string(getuid() == 0 ? "root" : ""),
                                         "--log-facility=-",
                                         "--log-queries"};
  std::vector<char *> args;
  for (const std::string &a : argv)
    if (a != "--user=") args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  const std::string logFile = dir_.file("dnsmasq.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "dnsmasq", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  pid_ = pid;
  // dnsmasq is another process: wait (bounded) until it accepts on its port, or has died.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline)
  {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
    {
      pid_ = -1;
      return;
    }
    if (tcpAccepts(port))
    {
      port_ = port;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TestDnsServer::~TestDnsServer()
{
  if (pid_ > 0)
  {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string TestDnsServer::log() const
{
  std::ifstream f(dir_.file("dnsmasq.log"));
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
