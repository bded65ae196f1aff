// Fire-and-forget statsd client: one UDP datagram per metric on a connected, non-blocking socket.
//
// One client per process, set up and shut down on one thread; sends from any thread are plain datagram
// sends. Until init succeeds (and after shutdown) every send is dropped silently.
//
//   statsd::init(&logger, keys, tsDeploymentValue(TsDeployRole::Statsd).c_str(), 20010);   // keys: {"production", "pravel", nullptr}
//   statsd::counter("version.1.2", 1);  // sends "production.pravel.version.1.2:1|c"
#pragma once

#include <cstdarg>

namespace statsd
{
// Sink of the client's own messages. A null sink drops them.
class ILogger
{
public:
  virtual void error(const char *fmt, va_list args) = 0;
  virtual void info(const char *fmt, va_list args) = 0;

protected:
  ~ILogger() = default;
};

// Default statistics port, used when a program passes none. The host is a deployment setting
// (tsDeploymentValue(TsDeployRole::Statsd) in tessor2/base/tsDeployment.h), passed in by the program.
inline constexpr int DEFAULT_PORT = 20010;

// Longest line that is sent, in characters.
inline constexpr int MAX_LINE_LEN = 995;

// init_socket(sink), set_prefix(keys), then connect(host, port); when the connect fails the client is
// shut down and false returned. keys: null-terminated array of key texts; the prefix is each key
// followed by a dot. May be called again: the socket is reopened, the prefix replaced only when it
// differs.
bool init(ILogger *sink, const char *const *keys, const char *host, int port = DEFAULT_PORT);

// Stores the sink and (re)opens a non-blocking IPv4 datagram socket. False (reported) on failure.
bool init_socket(ILogger *sink);

// Sets the prefix from a null-terminated array of keys (must not be null). A prefix of 256 bytes or more
// raises an assertion and leaves the client unable to send for the rest of the process.
void set_prefix(const char *const *keys);

// Connects the socket to host:port. The host may be a name or a numeric IPv4 address and may carry
// ":port", which the port argument replaces. False (reported) on failure.
bool connect(const char *host, int port);

// Closes the socket and frees the prefix; the sink stays.
void shutdown();

// Sends "<prefix><metric>:<val_pref><value>|<type>". Silent while not set up; a line longer than
// MAX_LINE_LEN characters is not sent and is reported; a failed send other than "would block" is
// reported. metric and type must be non-empty, val_pref non-null (assertions).
void statsd_send(const char *metric, const char *type, const char *val_pref, int value);

// Counter: statsd_send(metric, "c", "", value).
void counter(const char *metric, int value);

// Forward a message to the sink's error or info operation when a sink is set.
void log_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log_info(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Reports a failed send (negative result) unless the last socket error was "would block".
void report_send_error(long result, const char *data, int len, const char *caller);
} // namespace statsd
