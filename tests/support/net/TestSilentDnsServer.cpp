/*
 * Binds a UDP socket to a loopback port chosen by the kernel and polls it for incoming datagrams
 * without reading them.
 */
#include "support/net/TestSilentDnsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TestSilentDnsServer::TestSilentDnsServer()
{
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

TestSilentDnsServer::~TestSilentDnsServer()
{
  if (fd_ >= 0) close(fd_);
}

bool TestSilentDnsServer::waitQuery(int ms) const
{
  pollfd p{fd_, POLLIN, 0};
  // A time-out (0) and an error (-1) both give false; a queued datagram makes later calls succeed
  // at once.
  return fd_ >= 0 && poll(&p, 1, ms) == 1;
}
