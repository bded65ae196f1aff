// TestDnsServer: dnsmasq answering on 127.0.0.1 at a free high port from an addn-hosts file only
// (no upstream servers, no /etc/hosts), so names it knows resolve nowhere else. It counts as started
// once the dnsmasq it started listens on the port; a port another process took first is given up for
// a fresh one.
//
//   TestDnsServer dns({{"10.1.2.3", "pin.test"}, {"10.1.2.4", "pin.test"}});
//   ASSERT_TRUE(dns.ok());
//   tsCaresResolveHosts({"https://pin.test/x"}, {dns.address()});
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/net/TestChildProcess.h"
#include "support/net/TestTempDir.h"

class TestDnsServer
{
public:
  // (address, name) pairs of the hosts file; a name given twice gets both addresses.
  explicit TestDnsServer(const std::vector<std::pair<std::string, std::string>> &hosts);
  // Stops dnsmasq (SIGTERM, SIGKILL when it does not end in time) and reaps it.
  ~TestDnsServer();
  TestDnsServer(const TestDnsServer &) = delete;
  TestDnsServer &operator=(const TestDnsServer &) = delete;

  // True when dnsmasq runs and listens on its port.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "127.0.0.1:<port>", as a DNS server entry.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // dnsmasq's own output (for failure messages).
  std::string log() const;

private:
  // One attempt on one port: true when dnsmasq runs and listens there.
  bool startOn(int port, const std::string &hostsFile);

  TestTempDir dir_;
  TestChildProcess server_;
  int port_ = 0;
};
