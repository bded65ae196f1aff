// TestSilentDnsServer: a UDP socket on 127.0.0.1 (an ephemeral port) that receives DNS queries and
// never answers them, as a dead or filtered resolver behaves.
//
//   TestSilentDnsServer dns;
//   client.setDnsServers({dns.address()});
//   ASSERT_TRUE(dns.waitQuery(5000));   // a lookup is now waiting for its answer
#pragma once

#include <string>

class TestSilentDnsServer
{
public:
  TestSilentDnsServer();
  ~TestSilentDnsServer();
  TestSilentDnsServer(const TestSilentDnsServer &) = delete;
  TestSilentDnsServer &operator=(const TestSilentDnsServer &) = delete;

  bool ok() const { return port_ > 0; }
  // "127.0.0.1:<port>", as a DNS server entry.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // True once a query has arrived (within ms milliseconds); the query is left unread.
  bool waitQuery(int ms) const;

private:
  int fd_ = -1;
  int port_ = 0;
};
