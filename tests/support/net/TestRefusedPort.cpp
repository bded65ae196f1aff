/*
 * Binds a TCP socket to a loopback port and keeps it open without calling listen(), which makes
 * the kernel refuse connections there.
 */
#include "support/net/TestRefusedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TestRefusedPort::TestRefusedPort()
{
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // The zeroed sin_port lets the kernel pick a free port, which getsockname() then reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

TestRefusedPort::~TestRefusedPort()
{
  if (fd_ >= 0) ::close(fd_);
}

std::string TestRefusedPort::url(const std::string &path) const
{
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}
