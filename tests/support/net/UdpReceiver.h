// UdpReceiver: a UDP socket bound to 127.0.0.1 on a free port, for tests of datagram senders.
#pragma once

#include <optional>
#include <string>

class UdpReceiver
{
public:
  UdpReceiver();
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver &) = delete;
  UdpReceiver &operator=(const UdpReceiver &) = delete;

  int port() const { return port_; }
  // Next datagram, waiting up to the time-out for it; nullopt when none came.
  std::optional<std::string> receive(int timeout_ms = 5000);

private:
  int fd_ = -1;
  int port_ = 0;
};
