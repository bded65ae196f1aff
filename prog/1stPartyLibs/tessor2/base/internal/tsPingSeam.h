// The two system-facing steps of tsPingHost, replaceable by tests (a host that never answers, a
// name that does not resolve).
#pragma once

#include <netinet/in.h>

namespace ts_internal
{
// Error and status codes of the original platform that ping reports.
enum : int
{
  PING_HOST_NOT_FOUND = 11001, // name resolution: no such host
  PING_TRY_AGAIN = 11002,      // name resolution: temporary failure
  PING_NO_RECOVERY = 11003,    // name resolution: permanent failure
  PING_NO_DATA = 11004,        // name resolution: no IPv4 address
  PING_REQ_TIMED_OUT = 11010,  // echo: no answer in time
};

enum class EchoOutcome
{
  Reply,      // an answer arrived; code is its status (0 echo reply, else an 110xx ICMP error status)
  Timeout,    // no answer in time
  Failed,     // sending or receiving failed; code is the error
  OpenFailed, // no ICMP socket could be opened; code is the error
};

struct EchoResult
{
  EchoOutcome outcome;
  int code;
};

struct PingSeam
{
  // 0 and the first IPv4 address of the host, or a name resolution error code above.
  int (*resolve)(const char *host, in_addr *addr);
  // One echo request to the address, waiting up to timeoutMs.
  EchoResult (*echo)(in_addr addr, int timeoutMs);
};

// The system's steps.
const PingSeam &system_ping_seam();

// Replaces the steps; nullptr restores the system's. Not thread-safe against running pings.
void set_ping_seam(const PingSeam *seam);
} // namespace ts_internal
