/*
 * Checks the address and socket wrappers against the real loopback interface and the system's own
 * sockaddr layouts. The address tests parse text into an os_socket_addr, then read family, address
 * and port back through system types, so a wrong byte order or offset shows up. The socket tests
 * open a wrapper socket, connect it to a LoopbackPeer made with plain system calls, and send to
 * it. After a refused call the tests mostly read os_socket_last_error at once, before another
 * wrapper call can change it.
 */
#include "engine2/osApiWrappers/sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Views the storage as a sockaddr_in, so it must hold an IPv4 address. INET_ADDRSTRLEN leaves room
// for the longest dotted text and its terminator.
std::string ipv4_text(const os_socket_addr &addr)
{
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&addr)->sin_addr, buf, sizeof(buf));
  return buf;
}

// The port is stored in network byte order; ntohs turns it into the host number that the tests
// compare with.
int port_of(const os_socket_addr &addr)
{
  return ntohs(reinterpret_cast<const sockaddr_in *>(&addr)->sin_port);
}

// A loopback socket of the given type bound to a free port; listening when it is a stream socket.
struct LoopbackPeer
{
  // Binds with port 0, which lets the kernel choose a free port, so parallel test runs do not
  // collide on a fixed number.
  explicit LoopbackPeer(int type)
  {
    fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    if (type == SOCK_STREAM)
    {
      EXPECT_EQ(listen(fd, 1), 0);
    }
    // The local structure still holds port 0 after bind; getsockname fills in the number that the
    // kernel chose.
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~LoopbackPeer() { close(fd); }
  int fd = -1;
  int port = 0;
};

// Builds the address through the text parser, so the socket tests depend on
// os_socket_addr_from_string too; a parse failure is reported here.
os_socket_addr loopback_addr(int port)
{
  os_socket_addr addr;
  EXPECT_EQ(os_socket_addr_from_string(OSAF_IPV4, ("127.0.0.1:" + std::to_string(port)).c_str(), &addr,
                                       sizeof(addr)),
            0);
  return addr;
}
} // namespace

TEST(InetPtonIpv4Test, acceptsOnlyFourDecimalParts)
{
  struct Case
  {
    const char *text;
    int result;
    unsigned char bytes[4];
  } cases[] = {
      {"127.0.0.1", 1, {127, 0, 0, 1}},
      {"255.255.255.255", 1, {255, 255, 255, 255}},
      {"0.0.0.0", 1, {0, 0, 0, 0}},
      {"10.1.2.3 rest is ignored", 1, {10, 1, 2, 3}},
      {"10.1.2.3\tx", 1, {10, 1, 2, 3}},
      {"09.1.2.3", 1, {9, 1, 2, 3}}, // a zero before a 9 is read as decimal
      {"1.2.3", 0, {}},
      {"1.2.3.4.5", 0, {}},
      {"1.2.3.256", 0, {}},
      {"1.2.3.1000", 0, {}},
      {"0x1.2.3.4", 0, {}},
      {"1.0X2.3.4", 0, {}},
      {"01.2.3.4", 0, {}},
      {"1.2.3.07", 0, {}},
      {"1.2.3.4x", 0, {}},
      {" 1.2.3.4", 0, {}},
      {"1..2.3", 0, {}},
      {"-1.2.3.4", 0, {}},
      {"", 0, {}},
  };
  for (const Case &c : cases)
  {
    // The filler differs from every expected result, so an accepted text whose bytes were not
    // written fails the comparison, even for 0.0.0.0.
    unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(inet_pton_ipv4(c.text, out), c.result) << c.text;
    if (c.result == 1)
    {
      EXPECT_EQ(memcmp(out, c.bytes, 4), 0) << c.text;
    }
  }
  // Without an output buffer the call still validates the text and returns 1; null text counts as
  // not an address and gives 0.
  EXPECT_EQ(inet_pton_ipv4("1.2.3.4", nullptr), 1);
  EXPECT_EQ(inet_pton_ipv4(nullptr, nullptr), 0);
}

TEST(InetPtonIpv4Test, otherFamiliesAreRefused)
{
  unsigned char out[16];
  // Clearing errno first proves that EAFNOSUPPORT comes from this call and not from an earlier
  // failure.
  errno = 0;
  EXPECT_EQ(os_inet_pton(AF_INET6, "::1", out), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  EXPECT_EQ(os_inet_pton(AF_INET, "1.2.3.4", out), 1);
}

TEST(SocketAddrTest, fromStringRefusesBadPortsAndLongHosts)
{
  // "127.0.0.1" followed by blanks is numeric (the fourth part ends at white space), so the host part
  // can be made any length without a name lookup.
  const std::string host255 = "127.0.0.1" + std::string(255 - 9, ' ');
  // The 9 characters of the address and 246 blanks make 255, the longest host part accepted; one
  // more blank makes 256, which must be refused.
  const std::string host256 = host255 + " ";
  struct Case
  {
    std::string text;
    int result;
    int port;
  } cases[] = {
      {"127.0.0.1:80", 0, 80},
      {"127.0.0.1:0", 0, 0},
      {"127.0.0.1:65535", 0, 65535},
      {"127.0.0.1", 0, 0},
      {host255 + ":7", 0, 7},
      {"127.0.0.1:65536", -1, 0},
      {"127.0.0.1:99999999999", -1, 0},
      {"127.0.0.1:80x", -1, 0},
      {"127.0.0.1:-1", -1, 0},
      {"127.0.0.1:", -1, 0},
      {":80", -1, 0},
      {host256 + ":7", -1, 0},
  };
  for (const Case &c : cases)
  {
    os_socket_addr addr;
    EXPECT_EQ(os_socket_addr_from_string(OSAF_IPV4, c.text.c_str(), &addr, sizeof(addr)), c.result) << c.text;
    if (c.result == 0)
    {
      // Output is inspected only after success; for a refused text the test relies on nothing in
      // addr, only on the error code.
      EXPECT_EQ(os_socket_addr_get_family(&addr, sizeof(addr)), OSAF_IPV4) << c.text;
      EXPECT_EQ(ipv4_text(addr), "127.0.0.1") << c.text;
      EXPECT_EQ(port_of(addr), c.port) << c.text;
    }
    else
    {
      EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID) << c.text;
    }
  }
}

TEST(SocketAddrTest, fromStringRefusesBadArguments)
{
  // Each row breaks one argument. Sizes 15 and 27 are one byte less than sockaddr_in (16) and
  // sockaddr_in6 (28), so they test the exact lower limit for each family. An unsupported family
  // gives a different error from a bad text, pointer or size.
  os_socket_addr addr;
  struct Case
  {
    int kind;
    const char *text;
    os_socket_addr *addr;
    int size;
    int error;
  } cases[] = {
      {OSAF_IPV4, nullptr, &addr, (int)sizeof(addr), OS_SOCKET_ERR_INVALID},
      {OSAF_IPV4, "", &addr, (int)sizeof(addr), OS_SOCKET_ERR_INVALID},
      {OSAF_IPV4, "1.2.3.4", nullptr, (int)sizeof(addr), OS_SOCKET_ERR_INVALID},
      {OSAF_IPV4, "1.2.3.4", &addr, 15, OS_SOCKET_ERR_INVALID},
      {OSAF_IPV6, "::1", &addr, 27, OS_SOCKET_ERR_INVALID},
      {OSAF_UNIX, "/tmp/x", &addr, (int)sizeof(addr), OS_SOCKET_ERR_FAMILY_UNSUPPORTED},
      {7, "1.2.3.4", &addr, (int)sizeof(addr), OS_SOCKET_ERR_FAMILY_UNSUPPORTED},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(os_socket_addr_from_string(c.kind, c.text, c.addr, c.size), -1) << (c.text ? c.text : "null");
    EXPECT_EQ(os_socket_last_error(), c.error) << (c.text ? c.text : "null");
  }
}

TEST(SocketAddrTest, nonNumericTextGoesToNameResolution)
{
  // The resolver reads these spellings itself (no query leaves the machine): they reach it because the
  // numeric reader refuses them.
  struct Case
  {
    // In the resolver's short form the last number fills all remaining bytes: in 1.2.3 the 3
    // covers 16 bits, giving 1.2.0.3. A 0x prefix means hexadecimal, so 0x7f is 127.
    const char *text;
    const char *address;
  } cases[] = {{"1.2.3:5", "1.2.0.3"}, {"0x7f.0.0.1:5", "127.0.0.1"}, {"localhost:5", "127.0.0.1"}};
  for (const Case &c : cases)
  {
    os_socket_addr addr;
    ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, c.text, &addr, sizeof(addr)), 0) << c.text;
    EXPECT_EQ(ipv4_text(addr), c.address) << c.text;
    EXPECT_EQ(port_of(addr), 5) << c.text;
  }
}

TEST(SocketAddrTest, ipv6TakesAPortOnlyAfterBrackets)
{
  os_socket_addr addr;
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV6, "[::1]:8080", &addr, sizeof(addr)), 0);
  // This points into addr itself, so after the second parse below it shows the new contents
  // without being set again.
  const sockaddr_in6 *a6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
  EXPECT_EQ(os_socket_addr_get_family(&addr, sizeof(addr)), OSAF_IPV6);
  EXPECT_EQ(ntohs(a6->sin6_port), 8080);
  EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&a6->sin6_addr));

  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV6, "::1", &addr, sizeof(addr)), 0);
  // Without brackets the last colon belongs to the address, so ::1 gives port 0 and not port 1.
  // The earlier 8080 must also be overwritten.
  EXPECT_EQ(ntohs(a6->sin6_port), 0);
  EXPECT_EQ(os_socket_addr_from_string(OSAF_IPV6, "[::1]:70000", &addr, sizeof(addr)), -1);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);
}

TEST(SocketAddrTest, familyAndPortFollowTheSizeRules)
{
  os_socket_addr addr;
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, "127.0.0.1", &addr, sizeof(addr)), 0);
  EXPECT_EQ(port_of(addr), 0);
  EXPECT_EQ(os_socket_addr_set_port(&addr, sizeof(addr), 443), 0);
  EXPECT_EQ(port_of(addr), 443);
  // 65535 is the largest port; 65536 would wrap to 0 in the 16-bit field, so it has to be refused
  // rather than cut.
  EXPECT_EQ(os_socket_addr_set_port(&addr, sizeof(addr), 65536), -1);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);
  EXPECT_EQ(os_socket_addr_set_port(&addr, 15, 1), -1);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);

  // Marking the address invalid after a failed conversion.
  ASSERT_EQ(os_socket_addr_set_family(&addr, sizeof(addr), OSAF_NONE), 0);
  EXPECT_EQ(os_socket_addr_get_family(&addr, sizeof(addr)), OSAF_NONE);
  // Size and port are both valid here, so the refusal can come only from the missing family.
  EXPECT_EQ(os_socket_addr_set_port(&addr, sizeof(addr), 1), -1);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_FAMILY_UNSUPPORTED);

  // The size limit depends on the family asked for: 27 bytes would hold an IPv4 address but is one
  // short for IPv6.
  EXPECT_EQ(os_socket_addr_set_family(&addr, 27, OSAF_IPV6), -1);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);
  EXPECT_EQ(os_socket_addr_set_family(&addr, sizeof(addr), OSAF_UNIX), -1);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_FAMILY_UNSUPPORTED);
  ASSERT_EQ(os_socket_addr_set_family(&addr, sizeof(addr), OSAF_IPV6), 0);
  // The stored family is IPv6, yet a size of 27 makes the read fail. OSAF_NONE alone does not tell
  // a marked address from an error, hence the check of the last error.
  EXPECT_EQ(os_socket_addr_get_family(&addr, 27), OSAF_NONE);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);

  // Written through the system type because os_socket_addr_set_family refuses OSAF_UNIX. Reading
  // that family back works, and setting a port on it reports success.
  reinterpret_cast<sockaddr *>(&addr)->sa_family = AF_UNIX;
  EXPECT_EQ(os_socket_addr_get_family(&addr, sizeof(addr)), OSAF_UNIX);
  EXPECT_EQ(os_socket_addr_set_port(&addr, sizeof(addr), 5), 0);
  // A family that the system knows but the wrapper has no value for is reported as OSAF_NONE with
  // an error.
  reinterpret_cast<sockaddr *>(&addr)->sa_family = AF_PACKET;
  EXPECT_EQ(os_socket_addr_get_family(&addr, sizeof(addr)), OSAF_NONE);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_FAMILY_UNSUPPORTED);
  EXPECT_EQ(os_socket_addr_get_family(nullptr, sizeof(addr)), OSAF_NONE);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);
}

TEST(SocketTest, openAcceptsOnlyIpv4StreamAndDatagram)
{
  EXPECT_EQ(os_socket_open(OSAF_IPV6, OST_UDP), OS_SOCKET_INVALID);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);
  EXPECT_EQ(os_socket_open(OSAF_IPV4, 2), OS_SOCKET_INVALID);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);
  EXPECT_EQ(os_socket_set_nonblocking(0, 1, 1), -1);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_INVALID);

  os_socket_t s = os_socket_open(OSAF_IPV4, OST_UDP);
  ASSERT_NE(s, OS_SOCKET_INVALID);
  // Children never inherit the socket.
  EXPECT_TRUE(fcntl(s, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(os_socket_close(s), 0);
}

TEST(SocketTest, connectedDatagramReachesThePeer)
{
  LoopbackPeer peer(SOCK_DGRAM);
  os_socket_t s = os_socket_open(OSAF_IPV4, OST_UDP);
  ASSERT_NE(s, OS_SOCKET_INVALID);
  // The arguments 0 and 1 are accepted here, while 1 and 1 are refused in the test above.
  ASSERT_EQ(os_socket_set_nonblocking(s, 0, 1), 0);
  os_socket_addr addr = loopback_addr(peer.port);
  ASSERT_EQ(os_socket_connect(s, &addr, sizeof(addr)), 0);
  // The peer address was fixed by the connect, so none is passed; 10 is the text length without
  // its terminator.
  EXPECT_EQ(os_socket_sendto(s, "metric:1|c", 10, 0), 10);

  char buf[64] = {};
  // Limits the wait to five seconds, so a lost datagram fails the test instead of blocking it
  // forever.
  timeval tv{5, 0};
  setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  EXPECT_EQ(recv(peer.fd, buf, sizeof(buf), 0), 10);
  EXPECT_STREQ(buf, "metric:1|c");
  os_socket_close(s);
}

TEST(SocketTest, fullBufferIsWouldBlockAndAClosedPeerIsAnError)
{
  LoopbackPeer listener(SOCK_STREAM);
  os_socket_t s = os_socket_open(OSAF_IPV4, OST_TCP);
  ASSERT_NE(s, OS_SOCKET_INVALID);
  os_socket_addr addr = loopback_addr(listener.port);
  ASSERT_EQ(os_socket_connect(s, &addr, sizeof(addr)), 0);
  // The connection is made while s is still blocking, so it is established by now and accept
  // returns at once.
  int peer = accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  // The peer never reads: a non-blocking sender fills the buffers and then hears "would block".
  ASSERT_EQ(os_socket_set_nonblocking(s, 0, 1), 0);
  // Static storage keeps 64 KiB off the stack and starts out zeroed.
  static char chunk[65536];
  int sent = 0, rc = 0;
  // Partial sends count too. The bound of 10000 rounds caps the total at 655,360,000 bytes, which
  // still fits an int.
  for (int i = 0; i < 10000 && (rc = os_socket_sendto(s, chunk, sizeof(chunk), 0)) > 0; i++) sent += rc;
  EXPECT_LT(rc, 0);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_WOULD_BLOCK);
  EXPECT_GT(sent, 0);

  // Once the peer has gone, sending fails with an error instead of ending the process by a signal.
  close(peer);
  // Would-block doubles as the keep-trying state: a successful send is mapped to it as well,
  // because the first sends after the close may still succeed. With 500 rounds of 10 ms the loop
  // gives up after about five seconds.
  int err = OS_SOCKET_ERR_WOULD_BLOCK;
  for (int i = 0; i < 500 && err == OS_SOCKET_ERR_WOULD_BLOCK; i++)
  {
    rc = os_socket_sendto(s, chunk, 16, 0);
    err = rc < 0 ? os_socket_last_error() : OS_SOCKET_ERR_WOULD_BLOCK;
    if (err == OS_SOCKET_ERR_WOULD_BLOCK) usleep(10000);
  }
  EXPECT_LT(rc, 0);
  // Either code is right: a reset from the peer is reported as ECONNRESET, and writing to an
  // already broken connection as EPIPE.
  EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
  os_socket_close(s);
}

TEST(SocketTest, errorTextsAreEnglishAndAlwaysTerminated)
{
  char buf[128];
  EXPECT_STREQ(os_socket_error_str(OS_SOCKET_ERR_INVALID, buf, sizeof(buf)), "Invalid argument");
  EXPECT_STREQ(os_socket_error_str(OS_SOCKET_ERR_WOULD_BLOCK, buf, sizeof(buf)),
               "Resource temporarily unavailable");
  EXPECT_STREQ(os_socket_error_str(OS_SOCKET_ERR_FAMILY_UNSUPPORTED, buf, sizeof(buf)),
               "Address family not supported by protocol");
  EXPECT_STREQ(os_socket_error_str(ECONNREFUSED, buf, sizeof(buf)), "Connection refused");
  // Resolver codes are a separate set from errno values, so their text has to match gai_strerror.
  EXPECT_STREQ(os_socket_error_str(EAI_NONAME, buf, sizeof(buf)), gai_strerror(EAI_NONAME));
  EXPECT_STREQ(os_socket_error_str(987654, buf, sizeof(buf)), "Unknown error 987654");

  char small[8];
  // Filling the buffer with x makes a missing terminator visible. Eight bytes hold seven
  // characters of "Invalid argument" and the zero, which leaves "Invalid".
  memset(small, 'x', sizeof(small));
  os_socket_error_str(OS_SOCKET_ERR_INVALID, small, sizeof(small));
  EXPECT_EQ(small[sizeof(small) - 1], 0);
  EXPECT_STREQ(small, "Invalid");
}
