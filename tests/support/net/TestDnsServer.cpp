#include "support/net/TestDnsServer.h"

#include "support/net/testLocalPorts.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

TestDnsServer::TestDnsServer(const std::vector<std::pair<std::string, std::string>> &hosts)
{
  const std::string hostsFile = dir_.file("hosts");
  {
    std::ofstream f(hostsFile);
    for (const auto &[addr, name] : hosts) f << addr << ' ' << name << '\n';
  }
  // Another process may take the chosen port first: a few attempts on fresh ports.
  for (int attempt = 0; attempt < 5 && !ok(); ++attempt)
    if (const int port = testFreePort()) startOn(port, hostsFile);
}

bool TestDnsServer::startOn(int port, const std::string &hostsFile)
{
  std::vector<std::string> argv = {"dnsmasq",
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
                                   "--log-facility=-",
                                   "--log-queries"};

  // As root dnsmasq would drop to "nobody"; it stays root instead, reading the test's files.
  if (getuid() == 0) argv.push_back("--user=root");
  // dnsmasq is another process: wait (bounded) until it listens on its port, or has died.
  if (!testStartServer(server_, argv, dir_.file("dnsmasq.log"), port, kTestWaitMs)) return false;
  port_ = port;
  return true;
}

TestDnsServer::~TestDnsServer()
{
  server_.stop();
}

std::string TestDnsServer::log() const
{
  std::ifstream f(dir_.file("dnsmasq.log"));
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
