#include "gameLibs/statsd/statsd.h"

#include "gameLibs/statsd/internal/statsdAddress.h"

#include "engine2/kernel/debug.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace statsd
{
namespace
{
// Socket error number of "would block" (EAGAIN and EWOULDBLOCK are the same value on Linux).
constexpr int ERR_WOULD_BLOCK = EAGAIN;
constexpr int PREFIX_BUF_SIZE = 256;
// The line's "%ld" takes the value widened to a 64-bit long.
static_assert(sizeof(long) == 8, "statsd lines format the value as a 64-bit long");

// Client state. Set up and shut down on one thread; sends from several threads only read it, apart
// from the last error.
std::atomic<int> sock{-1};
std::atomic<bool> connected{false};
std::atomic<int> last_error{0};
bool prefix_usable = true;
char *prefix = nullptr;
ILogger *sink = nullptr;

const char *error_text(int err, char *buf, size_t size)
{
  return strerror_r(err, buf, size);
}

void close_socket()
{
  int s = sock.exchange(-1);
  connected = false;
  if (s >= 0) close(s);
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

bool init_socket(ILogger *new_sink)
{
  sink = new_sink;
  close_socket();

  char err_buf[128];
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0)
  {
    int err = last_error = errno;
    log_error("%s: failed to reinitialize statsd socket: %s (%d)", "statsd::init_socket",
              error_text(err, err_buf, sizeof(err_buf)), err);
    return false;
  }
  int flags = fcntl(s, F_GETFL);
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
  {
    int err = last_error = errno;
    log_error("%s: failed to set non-blocking mode for statsd socket: %s (%d)", "statsd::init_socket",
              error_text(err, err_buf, sizeof(err_buf)), err);
    close(s);
    return false;
  }
  sock = s;
  return true;
}

void set_prefix(const char *const *keys)
{
  G_ASSERT(keys);
  if (!keys) return;

  char buf[PREFIX_BUF_SIZE];
  buf[0] = 0;
  int pos = 0;
  for (const char *const *key = keys; *key; key++)
  {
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
  prefix = buf[0] ? strdup(buf) : nullptr;
}

bool connect(const char *host, int port)
{
  G_ASSERT(host && *host);
  int s = sock;
  if (s < 0)
  {
    log_error("%s: uninitialized socket", "statsd::connect");
    return false;
  }
  if (!host || !*host) return false;

  log_info("%s: statsd server: %s:%d", "statsd::connect", host, port);
  sockaddr_in addr;
  if (!statsd_internal::make_ipv4_address(host, port, addr))
  {
    log_error("%s: bad statsd address: %s:%d", "statsd::connect", host, port);
    return false;
  }
  if (::connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0)
  {
    int err = last_error = errno;
    char err_buf[128];
    log_error("%s: connect() call failed: %s", "statsd::connect", error_text(err, err_buf, sizeof(err_buf)));
    return false;
  }
  connected = true;
  return true;
}

bool init(ILogger *new_sink, const char *const *keys, const char *host, int port)
{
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

  int s = sock;
  if (s < 0 || !connected || !prefix || !*prefix || !prefix_usable) return;

  char buf[MAX_LINE_LEN + 1];
  int len = snprintf(buf, sizeof(buf), "%s%s:%s%ld|%s", prefix, metric, val_pref, (long)value, type);
  if (len < 0 || len >= (int)sizeof(buf))
  {
    log_error(
        "%s: failed to format string data for statsd (tag: '%s', metric: '%s', val_pref: '%s', value: %ld, "
        "type: '%s'",
        "statsd::statsd_send", prefix, metric, val_pref, (long)value, type);
    return;
  }

  ssize_t sent = send(s, buf, (size_t)len, 0);
  if (sent < 0) last_error = errno;
  report_send_error((long)sent, buf, len, "statsd::statsd_send");
}

void counter(const char *metric, int value)
{
  statsd_send(metric, "c", "", value);
}

void report_send_error(long result, const char *data, int len, const char *caller)
{
  int err = last_error;
  if (result >= 0 || err == ERR_WOULD_BLOCK) return;
  char err_buf[128];
  log_error("%s: failed to send batch to statsd: %s", caller, error_text(err, err_buf, sizeof(err_buf)));
}
} // namespace statsd
