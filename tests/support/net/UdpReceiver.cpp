/*
 * Binds a UDP socket to a loopback port chosen by the kernel and returns one datagram per
 * receive() call. A failed step in the constructor is reported as a failure of the running test,
 * which still goes on.
 */
#include "support/net/UdpReceiver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpReceiver::UdpReceiver()
{
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd_, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd_, (sockaddr *)&addr, sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  EXPECT_EQ(getsockname(fd_, (sockaddr *)&addr, &len), 0);
  port_ = ntohs(addr.sin_port);
}

UdpReceiver::~UdpReceiver()
{
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> UdpReceiver::receive(int timeout_ms)
{
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return std::nullopt;
  char buf[2048];
  ssize_t n = recv(fd_, buf, sizeof(buf), 0);
  if (n < 0) return std::nullopt;
  // An empty datagram has n == 0 and gives an empty string, which callers can tell from nullopt.
  return std::string(buf, (size_t)n);
}
