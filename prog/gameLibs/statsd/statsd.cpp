/*
 * Formats each metric as one text line and sends it as one datagram, using a socket, a prefix and
 * a message sink shared by the whole process. Setting up runs in a fixed order: the socket is
 * opened, the prefix built, then the socket connected, and statsd_send drops metrics until all
 * three are in place. Socket failures are kept in last_error, from which report_send_error decides
 * whether a failed send is worth a message.
 */
#include "gameLibs/statsd/statsd.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/sockets.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace statsd
{
namespace
{
constexpr int PREFIX_BUF_SIZE = 256;
// The line's "%ld" takes the value widened to a 64-bit long.
static_assert(sizeof(long) == 8, "statsd lines format the value as a 64-bit long");

// Client state. Set up and shut down on one thread; sends from several threads only read it, apart
// from the last error.
std::atomic<os_socket_t> sock{OS_SOCKET_INVALID};
std::atomic<bool> connected{false};
std::atomic<int> last_error{0};
// Once false it stays false: neither shutdown nor another init sets it back.
bool prefix_usable = true;
char *prefix = nullptr;
ILogger *sink = nullptr;

const char *error_text(int err, char *buf, size_t size)
{
  return os_socket_error_str(err, buf, (int)size);
}

// The exchange takes the handle out before closing it, so a second call finds OS_SOCKET_INVALID
// and closes nothing. Clearing connected makes a reopened socket wait for its own connect before
// metrics go out.
void close_socket()
{
  os_socket_t s = sock.exchange(OS_SOCKET_INVALID);
  connected = false;
  if (s != OS_SOCKET_INVALID) os_socket_close(s);
}
} // namespace

void log_error(const char *fmt, ...)
{
  if (!sink) return;
  va_list args;
  va_start(args, fmt);
  sink->error(fmt, args);
  va_end(args);
}

void log_info(const char *fmt, ...)
{
  if (!sink) return;
  va_list args;
  va_start(args, fmt);
  sink->info(fmt, args);
  va_end(args);
}

// The sink is stored first so that a failure to open can already be reported through it. The new
// handle reaches sock only once it is non-blocking; on a failure sock stays invalid, because the
// old socket is already closed.
bool init_socket(ILogger *new_sink)
{
  sink = new_sink;
  close_socket();

  char err_buf[128];
  os_socket_t s = os_socket_open(OSAF_IPV4, OST_UDP);
  if (s == OS_SOCKET_INVALID)
  {
    int err = last_error = os_socket_last_error();
    log_error("%s: failed to reinitialize statsd socket: %s (%d)", "statsd::init_socket",
              error_text(err, err_buf, sizeof(err_buf)), err);
    return false;
  }
  if (os_socket_set_nonblocking(s, 0, 1) != 0)
  {
    int err = last_error = os_socket_last_error();
    log_error("%s: failed to set non-blocking mode for statsd socket: %s (%d)", "statsd::init_socket",
              error_text(err, err_buf, sizeof(err_buf)), err);
    os_socket_close(s);
    return false;
  }
  sock = s;
  return true;
}

// Builds the text in a local buffer and compares it first, so an unchanged prefix keeps its
// allocation and logs nothing.
void set_prefix(const char *const *keys)
{
  G_ASSERT(keys);
  if (!keys) return;

  char buf[PREFIX_BUF_SIZE];
  buf[0] = 0;
  int pos = 0;
  for (const char *const *key = keys; *key; key++)
  {
    // snprintf returns the length it wanted to write, without the terminator, so n equal to the
    // space left already means a cut. At pos 250 six bytes are left: "abcd." (5) fits, "abcde."
    // (6) is refused.
    int n = snprintf(buf + pos, sizeof(buf) - pos, "%s.", *key);
    if (n < 0 || n >= (int)sizeof(buf) - pos)
    {
      G_ASSERTF(false, "%s: too long prefix '%s'", "statsd::set_prefix", (const char *)buf);
      // A cut prefix would mix metrics of different programs, so the client stops sending for good.
      prefix_usable = false;
      return;
    }
    pos += n;
  }

  if (prefix && strcmp(prefix, buf) == 0) return;
  log_info("%s: setting statsd prefix: '%s'", "statsd::set_prefix", buf);
  free(prefix);
  // An array without keys gives an empty text, stored as null, and statsd_send then sends nothing.
  prefix = buf[0] ? strdup(buf) : nullptr;
}

bool connect(const char *host, int port)
{
  G_ASSERT(host && *host);
  os_socket_t s = sock;
  if (s == OS_SOCKET_INVALID)
  {
    log_error("%s: uninitialized socket", "statsd::connect");
    return false;
  }
  if (!host || !*host) return false;

  log_info("%s: statsd server: %s:%d", "statsd::connect", host, port);
  // "host" or "host:port"; the port argument replaces a port given in the text.
  os_socket_addr addr;
  if (os_socket_addr_from_string(OSAF_IPV4, host, &addr, sizeof(addr)) != 0 ||
      os_socket_addr_set_port(&addr, sizeof(addr), port) != 0)
    os_socket_addr_set_family(&addr, sizeof(addr), OSAF_NONE);
  // A failure in either step above has set the family to OSAF_NONE, so this one check covers a bad
  // text and a bad port.
  if (os_socket_addr_get_family(&addr, sizeof(addr)) == OSAF_NONE)
  {
    log_error("%s: bad statsd address: %s:%d", "statsd::connect", host, port);
    return false;
  }
  // Connecting a datagram socket only fixes the peer address; success does not show that a server
  // is listening.
  if (os_socket_connect(s, &addr, sizeof(addr)) != 0)
  {
    int err = last_error = os_socket_last_error();
    char err_buf[128];
    log_error("%s: connect() call failed: %s", "statsd::connect", error_text(err, err_buf, sizeof(err_buf)));
    return false;
  }
  connected = true;
  return true;
}

bool init(ILogger *new_sink, const char *const *keys, const char *host, int port)
{
  // The result can be ignored here: a failed open leaves sock invalid, which connect reports and
  // answers with false.
  init_socket(new_sink);
  set_prefix(keys);
  if (!connect(host, port))
  {
    shutdown();
    return false;
  }
  return true;
}

void shutdown()
{
  close_socket();
  free(prefix);
  prefix = nullptr;
}

void statsd_send(const char *metric, const char *type, const char *val_pref, int value)
{
  G_ASSERT(metric && *metric);
  G_ASSERT(type && *type);
  G_ASSERT(val_pref);
  if (!metric || !*metric || !type || !*type || !val_pref) return;

  os_socket_t s = sock;
  if (s == OS_SOCKET_INVALID || !connected || !prefix || !*prefix || !prefix_usable) return;

  char buf[MAX_LINE_LEN + 1];
  // The buffer has one byte more than MAX_LINE_LEN for the terminator: a line of 995 characters
  // fits, one of 996 gives len equal to the buffer size and is refused.
  int len = snprintf(buf, sizeof(buf), "%s%s:%s%ld|%s", prefix, metric, val_pref, (long)value, type);
  if (len < 0 || len >= (int)sizeof(buf))
  {
    log_error(
        "%s: failed to format string data for statsd (tag: '%s', metric: '%s', val_pref: '%s', value: %ld, "
        "type: '%s'",
        "statsd::statsd_send", prefix, metric, val_pref, (long)value, type);
    return;
  }

  int sent = os_socket_sendto(s, buf, len, 0);
  // Must be stored before report_send_error, which reads last_error to tell a full send buffer
  // from a real failure.
  if (sent < 0) last_error = os_socket_last_error();
  report_send_error((long)sent, buf, len, "statsd::statsd_send");
}

void counter(const char *metric, int value)
{
  statsd_send(metric, "c", "", value);
}

void report_send_error(long result, const char *data, int len, const char *caller)
{
  int err = last_error;
  // The result is tested as well because last_error may still hold the code of an earlier failure
  // when this send succeeded.
  if (result >= 0 || err == OS_SOCKET_ERR_WOULD_BLOCK) return;
  char err_buf[128];
  log_error("%s: failed to send batch to statsd: %s", caller, error_text(err, err_buf, sizeof(err_buf)));
}
} // namespace statsd
