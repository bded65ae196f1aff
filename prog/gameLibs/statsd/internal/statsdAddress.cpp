#include "gameLibs/statsd/internal/statsdAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <string.h>
#include <string>
#include <sys/socket.h>

namespace statsd_internal
{
namespace
{
bool parse_port(const char *s, int &port)
{
  if (!*s) return false;
  long v = 0;
  for (; *s; s++)
  {
    if (*s < '0' || *s > '9') return false;
    v = v * 10 + (*s - '0');
    // Checking after each digit keeps v below 655360, so a long run of digits cannot overflow it.
    if (v > 65535) return false;
  }
  port = (int)v;
  return true;
}

bool resolve_ipv4(const std::string &host, in_addr &out)
{
  if (host.empty()) return false;
  // A dotted address is taken as it stands; other texts go to getaddrinfo, which can block on a
  // name lookup.
  if (inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  out = reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}
} // namespace

bool make_ipv4_address(const char *text, int port, sockaddr_in &out)
{
  out = sockaddr_in{};
  if (!text || !*text || port < 0 || port > 65535) return false;
  std::string host = text;
  if (const char *colon = strchr(text, ':'))
  {
    int text_port = 0;
    if (colon - text >= 256 || !parse_port(colon + 1, text_port)) return false;
    host.assign(text, colon);
  }
  if (!resolve_ipv4(host, out.sin_addr)) return false;
  out.sin_family = AF_INET;
  out.sin_port = htons((uint16_t)port);
  return true;
}
} // namespace statsd_internal
