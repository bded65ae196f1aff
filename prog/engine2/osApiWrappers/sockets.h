// Thin socket layer used by the statsd client and the event-log sender: addresses built from text,
// open, connect, send, close, the non-blocking switch, and a per-thread last error with its text.
//
// Every function returns a status and leaves the detailed reason in the calling thread's last error
// (os_socket_last_error): a system error number, or one of the OS_SOCKET_ERR_* codes below, which keep
// the numbers the rest of the system and its logs use.
//
//   os_socket_addr addr;
//   if (os_socket_addr_from_string(OSAF_IPV4, "127.0.0.1", &addr, sizeof(addr)) != 0 ||
//       os_socket_addr_set_port(&addr, sizeof(addr), 20010) != 0) ...
//   os_socket_t s = os_socket_open(OSAF_IPV4, OST_UDP);
//   os_socket_connect(s, &addr, sizeof(addr));
//   os_socket_sendto(s, "x", 1, 0);
//   os_socket_close(s);
#pragma once

#include <stddef.h>
#include <stdint.h>

// A socket descriptor; OS_SOCKET_INVALID when none.
using os_socket_t = int;
inline constexpr os_socket_t OS_SOCKET_INVALID = -1;

// Address family kinds of the interface.
enum OsSocketAddrFamily
{
  OSAF_NONE = 0, // no address (marks an address invalid)
  OSAF_IPV4 = 1, // address size at least 16
  OSAF_IPV6 = 2, // address size at least 28
  OSAF_UNIX = 3, // local socket, address size at least 110; only recognised
};

// Socket types.
enum OsSocketType
{
  OST_TCP = 0, // stream
  OST_UDP = 1, // datagram
};

// Last-error codes of the layer itself (system error numbers are stored as they are).
enum
{
  OS_SOCKET_ERR_WOULD_BLOCK = 11,        // the operation would block (also a non-blocking connect)
  OS_SOCKET_ERR_INVALID = 10022,         // invalid argument
  OS_SOCKET_ERR_FAMILY_UNSUPPORTED = 102 // address family not supported
};

// Send flags of os_socket_sendto.
enum
{
  OS_SOCKET_SEND_DONTROUTE = 1, // do not route
  OS_SOCKET_SEND_OOB = 2,       // out-of-band data
};

// Storage for any address the layer handles; pass sizeof(os_socket_addr) as the address size.
struct alignas(8) os_socket_addr
{
  unsigned char bytes[128];
};

// Starts and stops the socket library: nothing needs starting on this system; both return 0.
int os_sockets_init();
int os_sockets_shutdown();

// Opens an IPv4 socket of the given type (close-on-exec). Only OSAF_IPV4 with OST_TCP or OST_UDP is
// accepted; anything else stores OS_SOCKET_ERR_INVALID. OS_SOCKET_INVALID on failure.
os_socket_t os_socket_open(int family_kind, int socket_type);

// Closes the socket; 0, or -1 with the error stored.
int os_socket_close(os_socket_t s);

// Connects the socket to the address; 0, or -1 with the error stored (a non-blocking connect still in
// progress stores OS_SOCKET_ERR_WOULD_BLOCK).
int os_socket_connect(os_socket_t s, const os_socket_addr *addr, int addr_size);

// Sends on a connected socket; the bytes sent, or a negative value with the error stored (a full
// buffer of a non-blocking socket stores OS_SOCKET_ERR_WOULD_BLOCK). A peer that has gone away is an
// error, never a signal that ends the process.
int os_socket_sendto(os_socket_t s, const void *data, int len, int flags);

// Option 0 switches non-blocking mode on (value non-zero) or off (0); any other option stores
// OS_SOCKET_ERR_INVALID. 0 or -1.
int os_socket_set_nonblocking(os_socket_t s, int option, int value);

// The calling thread's last error.
int os_socket_last_error();

// English text of an error of this layer (system errors, OS_SOCKET_ERR_*, name-resolution errors)
// into the buffer, cut to fit; the buffer's last byte is always 0. Returns the buffer.
char *os_socket_error_str(int error, char *buf, int size);

// Builds an address of the family kind from "host" or "host:port" (IPv6: "[host]:port"; brackets
// around an IPv6 host are removed before it is resolved). The address is cleared first. Refused with
// OS_SOCKET_ERR_INVALID: a null or empty text, a null address, a size too small for the family, a host
// part of 256 characters or more before the port separator, a port that is not a complete decimal
// number up to 65535. Other kinds store OS_SOCKET_ERR_FAMILY_UNSUPPORTED. The host is taken as a
// numeric address when it is one, else resolved by name (the name-resolution error is stored). Without
// a port the port is 0. 0 or -1.
int os_socket_addr_from_string(int family_kind, const char *text, os_socket_addr *addr, int addr_size);

// The family kind of the address: 0 for none, an unknown family (OS_SOCKET_ERR_FAMILY_UNSUPPORTED
// stored), a size below the family's minimum or a null address (OS_SOCKET_ERR_INVALID stored).
int os_socket_addr_get_family(const os_socket_addr *addr, int addr_size);

// Sets the family: OSAF_NONE (marks the address invalid), OSAF_IPV4 or OSAF_IPV6. 0, or -1 with
// OS_SOCKET_ERR_INVALID (size too small) or OS_SOCKET_ERR_FAMILY_UNSUPPORTED (other kinds).
int os_socket_addr_set_family(os_socket_addr *addr, int addr_size, int family_kind);

// Stores the port (0..65535) of an IPv4 or IPv6 address; a local address has no port and succeeds.
// 0, or -1 with OS_SOCKET_ERR_INVALID (size too small, port out of range) or
// OS_SOCKET_ERR_FAMILY_UNSUPPORTED.
int os_socket_addr_set_port(os_socket_addr *addr, int addr_size, int port);

// Fills the address part of an IPv4 or IPv6 address (its family already set) from a numeric address
// or, failing that, from name resolution restricted to that family (which also resets the port to 0).
// False with the resolution error stored. A null or empty host, a null address, another family or a
// size too small for the family are assertions.
bool resolve_hostname(const char *host, os_socket_addr *addr, int addr_size);

// Numeric IPv4 text: exactly four decimal parts from 0 to 255 separated by '.'; the fourth ends at the
// end of the text or at a white-space character (what follows is not looked at). A part must start
// with a digit and may not start with '0' followed by 'x', 'X' or a digit other than '9'. Stores the
// address in network order into out (4 bytes, when not null) and returns 1; 0 otherwise.
int inet_pton_ipv4(const char *text, void *out);

// inet_pton-style entry: AF_INET goes to inet_pton_ipv4; any other family returns -1 with errno set to
// EAFNOSUPPORT.
int os_inet_pton(int af, const char *text, void *out);
