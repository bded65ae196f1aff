// TestRefusedPort: a loopback TCP port where every connection is refused. The port is bound by this
// object and never listens, so it stays refused for the object's life: no other test or process can
// take it (as it could a port freed by closing a server).
//
//   TestRefusedPort closed;
//   client.get(closed.url("/x"), ...);            // "connection refused"
#pragma once

#include <string>

class TestRefusedPort
{
public:
  TestRefusedPort();
  ~TestRefusedPort();
  TestRefusedPort(const TestRefusedPort &) = delete;
  TestRefusedPort &operator=(const TestRefusedPort &) = delete;

  // The port, 0 when no socket could be bound.
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string &path) const;

private:
  int fd_ = -1;
  int port_ = 0;
};
