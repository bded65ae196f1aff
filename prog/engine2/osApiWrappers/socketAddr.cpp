// Socket addresses from text, their family and port, and the numeric IPv4 reader.
#include "engine2/osApiWrappers/sockets.h"

#include "engine2/osApiWrappers/internal/socketError.h"

#include "engine2/kernel/debug.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

using os_socket_internal::set_last_error;

namespace
{
constexpr int IPV4_ADDR_SIZE = (int)sizeof(sockaddr_in);  // 16
constexpr int IPV6_ADDR_SIZE = (int)sizeof(sockaddr_in6); // 28
constexpr int UNIX_ADDR_SIZE = (int)sizeof(sockaddr_un);  // 110
// Counts the characters before the port separator, brackets included: 255 pass, 256 are refused.
constexpr size_t MAX_HOST_LEN = 255;
// The size checks below rest on these numbers, which are also the minimum sizes OsSocketAddrFamily
// gives to callers. A platform with another layout stops the build here.
static_assert(IPV4_ADDR_SIZE == 16 && IPV6_ADDR_SIZE == 28 && UNIX_ADDR_SIZE == 110);
static_assert(sizeof(os_socket_addr) >= sizeof(sockaddr_storage));

// The family tag sits in the common sockaddr header, so it can be read before the family is known.
// The caller must make sure that addr is not null and is large enough to hold the tag.
sa_family_t family_of(const os_socket_addr *addr)
{
  return reinterpret_cast<const sockaddr *>(addr)->sa_family;
}

// A complete decimal number from 0 to 65535.
bool parse_port(const char *s, int &port)
{
  if (!*s) return false;
  int v = 0;
  for (; *s; s++)
  {
    if (*s < '0' || *s > '9') return false;
    v = v * 10 + (*s - '0');
    // Testing after each digit keeps v small: at most 65535 * 10 + 9 is computed, so a long row of
    // digits cannot overflow int. "65536" reaches 6553, then 65536, and is refused; "0080" gives
    // 80.
    if (v > 65535) return false;
  }
  port = v;
  return true;
}

// An IPv6 host written in brackets ("[::1]") without them.
std::string strip_brackets(std::string host)
{
  // "[]" becomes an empty host, which os_socket_addr_from_string refuses; a bracket without its
  // partner stays in the text.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

bool is_space(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

int inet_pton_ipv4(const char *text, void *out)
{
  if (!text) return 0;
  unsigned char bytes[4];
  const char *p = text;
  for (int part = 0; part < 4; part++)
  {
    // Refuses an empty part, as in "1..2", and guarantees that p[0] is not the terminator before
    // p[1] is read.
    if (!is_digit(*p)) return 0;
    // Hexadecimal and octal spellings are not numeric here (they go to name resolution).
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X' || (is_digit(p[1]) && p[1] != '9'))) return 0;
    int value = 0;
    for (; is_digit(*p); p++)
    {
      value = value * 10 + (*p - '0');
      if (value > 255) return 0;
    }
    bytes[part] = (unsigned char)value;
    if (part < 3)
    {
      if (*p != '.') return 0;
      p++;
    }
    else if (*p && !is_space(*p))
      return 0;
  }
  // Written only after all four parts have passed, so a refused text leaves out unchanged. The
  // first part goes into the first byte, which is network order without any swapping.
  if (out) memcpy(out, bytes, sizeof(bytes));
  return 1;
}

int os_inet_pton(int af, const char *text, void *out)
{
  if (af != AF_INET)
  {
    errno = EAFNOSUPPORT;
    return -1;
  }
  return inet_pton_ipv4(text, out);
}

// Tries the host as a numeric address first, which needs no lookup, then falls back to
// getaddrinfo, which can block the calling thread while a name is resolved. The numeric path
// writes only the address field and keeps the port; the lookup path replaces the whole structure.
bool resolve_hostname(const char *host, os_socket_addr *addr, int addr_size)
{
  G_ASSERT(host);
  G_ASSERT(host && *host);
  G_ASSERT(addr);
  if (!host || !*host || !addr) return false;
  sa_family_t family = family_of(addr);
  G_ASSERT(family == AF_INET || family == AF_INET6);
  int need = family == AF_INET ? IPV4_ADDR_SIZE : IPV6_ADDR_SIZE;
  G_ASSERT(addr_size >= need);
  if ((family != AF_INET && family != AF_INET6) || addr_size < need) return false;

  if (family == AF_INET)
  {
    if (inet_pton_ipv4(host, &reinterpret_cast<sockaddr_in *>(addr)->sin_addr) == 1) return true;
  }
  else if (inet_pton(AF_INET6, host, &reinterpret_cast<sockaddr_in6 *>(addr)->sin6_addr) == 1)
    return true;

  addrinfo hints{};
  // With the family fixed, a result has the size that the memcpy below copies.
  hints.ai_family = family;
  addrinfo *res = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0 || !res)
  {
    // A name-resolution code is stored as it is, and os_socket_error_str recognises it by its
    // negative sign. For EAI_SYSTEM the real reason is in errno.
    set_last_error(rc == EAI_SYSTEM ? errno : rc != 0 ? rc : EAI_NONAME);
    if (res) freeaddrinfo(res);
    return false;
  }
  // Takes the first result and ignores the others. No service was asked for, so the port copied
  // with it is 0.
  memcpy(addr, res->ai_addr, (size_t)need);
  freeaddrinfo(res);
  return true;
}

int os_socket_addr_from_string(int family_kind, const char *text, os_socket_addr *addr, int addr_size)
{
  if (!text || !*text || !addr || addr_size <= 0)
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  // The numeric path of resolve_hostname does not touch the port, so this clearing is what makes
  // it 0 for a text without one.
  memset(addr, 0, (size_t)addr_size);

  const char *sep = nullptr;
  if (family_kind == OSAF_IPV4)
  {
    if (addr_size < IPV4_ADDR_SIZE)
    {
      set_last_error(OS_SOCKET_ERR_INVALID);
      return -1;
    }
    reinterpret_cast<sockaddr *>(addr)->sa_family = AF_INET;
    sep = strchr(text, ':');
  }
  else if (family_kind == OSAF_IPV6)
  {
    if (addr_size < IPV6_ADDR_SIZE)
    {
      set_last_error(OS_SOCKET_ERR_INVALID);
      return -1;
    }
    reinterpret_cast<sockaddr *>(addr)->sa_family = AF_INET6;
    // A port follows only an address in brackets: "[::1]:80".
    if (const char *close = strstr(text, "]:")) sep = close + 1;
  }
  else
  {
    set_last_error(OS_SOCKET_ERR_FAMILY_UNSUPPORTED);
    return -1;
  }

  int port = 0;
  // A separator with nothing after it, as in "host:", is refused too, because parse_port wants at
  // least one digit.
  if (sep && (size_t(sep - text) > MAX_HOST_LEN || !parse_port(sep + 1, port)))
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  // For "[::1]:80" sep is index 5, so the cut gives "[::1]" and the host becomes "::1". An IPv6
  // text without "]:" is taken whole as the host.
  std::string host = strip_brackets(sep ? std::string(text, sep) : std::string(text));
  if (host.empty())
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  if (!resolve_hostname(host.c_str(), addr, addr_size)) return -1;
  // The port must be set after the host is resolved, because a name lookup overwrites the whole
  // address, port included.
  return sep ? os_socket_addr_set_port(addr, addr_size, port) : 0;
}

int os_socket_addr_get_family(const os_socket_addr *addr, int addr_size)
{
  if (!addr || addr_size < (int)sizeof(sa_family_t))
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return OSAF_NONE;
  }
  int kind, need;
  switch (family_of(addr))
  {
  case AF_UNSPEC:
    // Here OSAF_NONE is a regular answer and stores no error. The last error is not cleared
    // either, so it may still hold an older failure.
    kind = OSAF_NONE, need = IPV4_ADDR_SIZE;
    break;
  case AF_INET:
    kind = OSAF_IPV4, need = IPV4_ADDR_SIZE;
    break;
  case AF_INET6:
    kind = OSAF_IPV6, need = IPV6_ADDR_SIZE;
    break;
  case AF_UNIX:
    kind = OSAF_UNIX, need = UNIX_ADDR_SIZE;
    break;
  default:
    set_last_error(OS_SOCKET_ERR_FAMILY_UNSUPPORTED);
    return OSAF_NONE;
  }
  if (addr_size < need)
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return OSAF_NONE;
  }
  return kind;
}

int os_socket_addr_set_family(os_socket_addr *addr, int addr_size, int family_kind)
{
  sa_family_t family;
  int need;
  switch (family_kind)
  {
  case OSAF_NONE:
    family = AF_UNSPEC, need = IPV4_ADDR_SIZE;
    break;
  case OSAF_IPV4:
    family = AF_INET, need = IPV4_ADDR_SIZE;
    break;
  case OSAF_IPV6:
    family = AF_INET6, need = IPV6_ADDR_SIZE;
    break;
  default:
    set_last_error(OS_SOCKET_ERR_FAMILY_UNSUPPORTED);
    return -1;
  }
  if (!addr || addr_size < need)
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  // Changes the tag alone; the address and port bytes keep what they held.
  reinterpret_cast<sockaddr *>(addr)->sa_family = family;
  return 0;
}

int os_socket_addr_set_port(os_socket_addr *addr, int addr_size, int port)
{
  if (!addr || addr_size < (int)sizeof(sa_family_t))
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  int need;
  switch (family_of(addr))
  {
  case AF_INET:
    need = IPV4_ADDR_SIZE;
    break;
  case AF_INET6:
    need = IPV6_ADDR_SIZE;
    break;
  case AF_UNIX:
    need = UNIX_ADDR_SIZE;
    break;
  default:
    set_last_error(OS_SOCKET_ERR_FAMILY_UNSUPPORTED);
    return -1;
  }
  // A port outside 16 bits would be stored cut, naming another port.
  if (addr_size < need || port < 0 || port > 65535)
  {
    set_last_error(OS_SOCKET_ERR_INVALID);
    return -1;
  }
  // The port is stored in network byte order: 80 becomes the bytes 0x00 0x50. A local address
  // matches neither branch and is left unchanged.
  if (family_of(addr) == AF_INET)
    reinterpret_cast<sockaddr_in *>(addr)->sin_port = htons((uint16_t)port);
  else if (family_of(addr) == AF_INET6)
    reinterpret_cast<sockaddr_in6 *>(addr)->sin6_port = htons((uint16_t)port);
  return 0;
}
