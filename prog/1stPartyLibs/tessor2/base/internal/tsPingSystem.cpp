// The system's ping steps: name resolution and one ICMP echo over an ICMP datagram socket, or a raw
// socket where unprivileged ICMP sockets are not allowed.
#include "tessor2/base/internal/tsPingSeam.h"

#include "tessor2/base/tsWinError.h"
#include "vnfs/uniqueFd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ts_internal
{
namespace
{
const char kPayload[] = "tsPing"; // sent with its zero byte: 7 bytes
// Shared by the pings of all threads, so requests running at once in this process carry different
// numbers; it wraps from 65535 to 0.
std::atomic<uint16_t> gSequence{0};

// Status codes of ICMP errors as the original platform reports them.
int icmp_error_status(int type, int code)
{
  // These numbers overlap with the name resolution codes: 11002 is PING_TRY_AGAIN from the resolve
  // step but an unreachable network here, so a code can only be read together with the step that
  // returned it. Unreachable codes without a case of their own count as an unreachable host.
  switch (type)
  {
  case ICMP_DEST_UNREACH:
    switch (code)
    {
    case ICMP_NET_UNREACH:
      return 11002;
    case ICMP_HOST_UNREACH:
      return 11003;
    case ICMP_PROT_UNREACH:
      return 11004;
    case ICMP_PORT_UNREACH:
      return 11005;
    case ICMP_NET_UNKNOWN:
      return 11002;
    default:
      return 11003;
    }
  case ICMP_TIME_EXCEEDED:
    return code == ICMP_EXC_FRAGTIME ? 11014 : 11013;
  case ICMP_PARAMETERPROB:
    return 11015;
  case ICMP_SOURCE_QUENCH:
    return 11016;
  default:
    return 11050; // general failure
  }
}

// Internet checksum: the one's complement sum of big-endian 16-bit words, inverted and put in
// network order. The caller must zero the checksum field first, or its old value is summed too.
uint16_t checksum(const uint8_t *data, size_t len)
{
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < len; i += 2) sum += uint32_t(data[i] << 8 | data[i + 1]);
  // An odd last byte counts as the high half of a word padded with zero, which the 15-byte ping
  // packet needs. The loop below folds carries back in: 0x12345 becomes 0x2345 + 1 = 0x2346.
  if (len & 1) sum += uint32_t(data[len - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return htons(uint16_t(~sum));
}

int resolve_system(const char *host, in_addr *addr)
{
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  addrinfo *list = nullptr;
  const int rc = ::getaddrinfo(host, nullptr, &hints, &list);
  if (rc != 0)
  {
    switch (rc)
    {
    case EAI_NONAME:
      return PING_HOST_NOT_FOUND;
    case EAI_AGAIN:
      return PING_TRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return PING_NO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
      return PING_NO_DATA;
#endif
    case EAI_SYSTEM:
      return tsLastWinError();
    default:
      return PING_NO_RECOVERY;
    }
  }
  // Stands when the list holds no usable IPv4 entry; addr is then left untouched.
  int err = PING_NO_DATA;
  for (addrinfo *ai = list; ai; ai = ai->ai_next)
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in))
    {
      *addr = reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr;
      err = 0;
      break;
    }
  ::freeaddrinfo(list);
  return err;
}

// Reads an ICMP error queued on a datagram ICMP socket; its status, or -1 when there is none.
int queued_icmp_error(int fd)
{
  char control[512];
  uint8_t data[128];
  iovec iov{data, sizeof(data)};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  // MSG_ERRQUEUE reads a queued error instead of a reply, and an empty queue fails at once, giving
  // -1. The data buffer is not looked at; the status comes from the control message.
  if (::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return -1;
  for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR)
    {
      sock_extended_err ee;
      memcpy(&ee, CMSG_DATA(c), sizeof(ee));
      if (ee.ee_origin == SO_EE_ORIGIN_ICMP) return icmp_error_status(ee.ee_type, ee.ee_code);
      return 11050;
    }
  return -1;
}

// Checks one packet read from a raw socket (IP header first) against our request: 0 for our echo
// reply, an error status for an ICMP error about our request, -1 for anything else.
int match_raw(const uint8_t *p, size_t n, in_addr from, uint16_t id, uint16_t seq)
{
  if (n < sizeof(iphdr)) return -1;
  // The header length is counted in 4-byte words: a first byte of 0x45 gives 5 * 4 = 20. Options
  // can lengthen it, so the 8 bytes of ICMP header are checked for behind the real length.
  const size_t ihl = size_t(p[0] & 0x0F) * 4;
  if (ihl < sizeof(iphdr) || n < ihl + 8) return -1;
  icmphdr h;
  memcpy(&h, p + ihl, sizeof(h));
  if (h.type == ICMP_ECHOREPLY)
  {
    iphdr ip;
    memcpy(&ip, p, sizeof(ip));
    const bool ours = ip.saddr == from.s_addr && h.un.echo.id == id && h.un.echo.sequence == seq;
    return ours ? 0 : -1;
  }
  // A ping to this machine also shows the raw socket our own request, whose type ends here as no
  // match.
  if (h.type != ICMP_DEST_UNREACH && h.type != ICMP_TIME_EXCEEDED && h.type != ICMP_PARAMETERPROB &&
      h.type != ICMP_SOURCE_QUENCH)
    return -1;
  // The error quotes our request's IP header and its first 8 bytes.
  const uint8_t *inner = p + ihl + 8;
  const size_t innerLen = n - ihl - 8;
  // The sender is not compared for errors, since a router on the way may send them; the quoted
  // request's id and sequence tell whose they are.
  if (innerLen < sizeof(iphdr)) return -1;
  const size_t innerIhl = size_t(inner[0] & 0x0F) * 4;
  if (innerIhl < sizeof(iphdr) || innerLen < innerIhl + 8) return -1;
  icmphdr req;
  memcpy(&req, inner + innerIhl, sizeof(req));
  if (req.type != ICMP_ECHO || req.un.echo.id != id || req.un.echo.sequence != seq) return -1;
  return icmp_error_status(h.type, h.code);
}

EchoResult echo_system(in_addr addr, int timeoutMs)
{
  bool raw = false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0)
  {
    raw = true;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return {EchoOutcome::OpenFailed, tsLastWinError()};
  }
  const vnfs::UniqueFd owner(fd);
  if (!raw)
  {
    // Makes the kernel queue ICMP errors for queued_icmp_error; a raw socket receives them as
    // ordinary packets, which match_raw sorts out.
    const int on = 1;
    ::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof(on));
  }

  // The datagram socket's kernel replaces the id with the socket's own and delivers only its replies.
  const uint16_t id = htons(uint16_t(::getpid() ^ 0x7473));
  const uint16_t seq = htons(++gSequence);
  uint8_t packet[sizeof(icmphdr) + sizeof(kPayload)];
  icmphdr h{};
  h.type = ICMP_ECHO;
  h.un.echo.id = id;
  h.un.echo.sequence = seq;
  memcpy(packet, &h, sizeof(h));
  memcpy(packet + sizeof(h), kPayload, sizeof(kPayload));
  // The checksum covers the packet with its own field still zero, so the header is copied in
  // twice.
  h.checksum = checksum(packet, sizeof(packet));
  memcpy(packet, &h, sizeof(h));

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = addr;
  if (::sendto(fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) < 0)
    return {EchoOutcome::Failed, tsLastWinError()};

  using clock = std::chrono::steady_clock;
  // One deadline for the whole wait, so packets that are not ours cannot prolong it.
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;)
  {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    // Less than a full millisecond left counts as none; with a timeoutMs of 0 or less the request
    // is sent but no answer is waited for.
    if (left <= 0) return {EchoOutcome::Timeout, PING_REQ_TIMED_OUT};
    pollfd pfd{fd, POLLIN, 0};
    const int rc = ::poll(&pfd, 1, int(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return {EchoOutcome::Failed, tsLastWinError()};
    if (rc == 0) return {EchoOutcome::Timeout, PING_REQ_TIMED_OUT};
    if (pfd.revents & POLLERR)
      if (const int status = queued_icmp_error(fd); status >= 0) return {EchoOutcome::Reply, status};
    if (!(pfd.revents & POLLIN)) continue;
    uint8_t buf[1500];
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    const ssize_t n =
        ::recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
    if (n < 0)
    {
      if (errno == EAGAIN || errno == EINTR) continue;
      // An error may arrive after poll returned; recvfrom then fails with it, and the queue holds
      // its type and code.
      if (!raw)
        if (const int status = queued_icmp_error(fd); status >= 0) return {EchoOutcome::Reply, status};
      return {EchoOutcome::Failed, tsLastWinError()};
    }
    if (raw)
    {
      // A raw socket sees the ICMP traffic of other programs too, so a packet that does not match
      // only means waiting on.
      const int status = match_raw(buf, size_t(n), addr, id, seq);
      if (status >= 0) return {EchoOutcome::Reply, status};
      continue;
    }
    icmphdr reply;
    if (size_t(n) < sizeof(reply)) continue;
    memcpy(&reply, buf, sizeof(reply));
    // The id is not compared because the kernel changed it; sequence and sender identify the
    // reply.
    if (reply.type == ICMP_ECHOREPLY && reply.un.echo.sequence == seq && from.sin_addr.s_addr == addr.s_addr)
      return {EchoOutcome::Reply, 0};
  }
}

const PingSeam kSystemSeam{resolve_system, echo_system};
} // namespace

const PingSeam &system_ping_seam()
{
  return kSystemSeam;
}
} // namespace ts_internal
