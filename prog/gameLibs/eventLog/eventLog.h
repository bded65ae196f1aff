// Event-log client: posts event records to the event-log service of the deployment.
//
//   if (event_log::init("events.example", 7800, 20020, "Pravel", "Pravel"))
//   {
//     Json::Value meta;
//     meta["error"] = "error_unpack";
//     event_log::send("pravel", logTail, logTailSize, &meta);   // posted on a sender thread
//   }
//
// One endpoint per process, set up and used on one thread. Each record is posted by a fire-and-forget
// HTTP job (gameLibs/httpJob): the caller does not learn the outcome, which is only logged, but may
// wait (bounded) until the posts have ended before the process ends.
#pragma once

#include <json/value.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace event_log
{
// Path of the service on its host.
inline constexpr const char *SERVICE_PATH = "obj";
// Connection and whole-request time-out of a post, in seconds.
inline constexpr int REQUEST_TIMEOUT_SEC = 5;

// The bytes of one event record (little-endian):
//   4 bytes  length J of the JSON text (unsigned)
//   J bytes  the meta object as compact JSON (members in key order, no blanks) and one line feed
//   N bytes  the data
class Packet
{
public:
  // The meta object is the caller's (an empty object when null or not an object) with "type" and,
  // when origin is not null, "origin" set. An empty type is an assertion.
  Packet(const char *type, const Json::Value *meta, const void *data, int size, const char *origin);

  const std::vector<char> &bytes() const { return bytes_; }
  int size() const { return int(bytes_.size()); }

private:
  std::vector<char> bytes_;
};

// Sets the endpoint up: the module's HTTP jobs, the address "<scheme>://<host>:<http_port>/obj", the
// user agent, and a non-blocking UDP socket connected to host:udp_port (nothing is sent over it; a
// host that cannot be resolved fails here, so no request is made for it). scheme is "https" or "http".
// A failure is logged ("Could not init UDP socket: %s", "Could not set UDP socket NONBLOCK: %s",
// "Could not set or connect udp endpoint.", or an unknown scheme), the endpoint is shut down and false
// returned. A null host or user agent is an assertion. Calling it again replaces the endpoint.
bool init(const char *host, int http_port, int udp_port, const char *user_agent, const char *origin,
          const char *scheme = "https");
// True while an endpoint is set up.
bool is_inited();
// Posts a record of the type with the data and meta object; nothing without an endpoint.
void send(const char *type, const void *data, int size, const Json::Value *meta);
// Waits until the records posted so far have been answered or have failed, at most timeout_ms; true
// when none is still under way.
bool wait_sent(int timeout_ms);
// Releases the module's HTTP jobs and the endpoint (a post already under way still ends on its own).
void shutdown();

// The address records are posted to, empty without an endpoint.
std::string endpoint_address();

// Reads the last bytes of the current engine log into buffer: at most max_len, the count chosen so that
// the text starts at the beginning of a cipher cycle of the log (see get_nearest_crypted_len). Flushes
// the log files first. The number of bytes read; 0 without a log file, for an empty or unreadable file.
int get_debug_log_text(char *buffer, int max_len);
// The largest length not above max_len that leaves the same remainder modulo 128 as the main log's
// current cipher position (0 for a plain log, so max_len rounded down to a multiple of 128); 0 when
// there is none. max_len <= 0 is an assertion and gives 0.
int get_nearest_crypted_len(int max_len);
} // namespace event_log
