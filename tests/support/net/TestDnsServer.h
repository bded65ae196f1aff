// TestDnsServer: dnsmasq answering on 127.0.0.1 at a free high port from an addn-hosts file only
// (no upstream servers, no /etc/hosts), so names it knows resolve nowhere else.
//
//   TestDnsServer dns({{"10.1.2.3", "pin.test"}, {"10.1.2.4", "pin.test"}});
//   ASSERT_TRUE(dns.ok());
//   tsCaresResolveHosts({"https://pin.test/x"}, {dns.address()});
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/net/TestTempDir.h"

class TestDnsServer
{
public:
  // (address, name) pairs of the hosts file; a name given twice gets both addresses.
  explicit TestDnsServer(const std::vector<std::pair<std::string, std::string>> &hosts);
  // Stops dnsmasq (SIGTERM) and waits for it.
  ~TestDnsServer();
  TestDnsServer(const TestDnsServer &) = delete;
  TestDnsServer &operator=(const TestDnsServer &) = delete;

  // True when dnsmasq runs and accepts connections on its port.
  bool ok() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  // "127.0.0.1:<port>", as a DNS server entry.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // dnsmasq's own output (for failure messages).
  std::string log() const;

private:
  TestTempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};
