// Counters and the event log of the self-updater.
#pragma once

#include <string>

namespace pravel
{
// Sends the statsd counter name with the value. Sets the statsd client up on first use: prefix
// "production.pravel.linux.", the statistics host of the deployment (port 20010 unless the setting
// carries one); when that fails logs "Failed to initialize statsd sender" and sends nothing (the next
// call tries again). Logs "Sending statsd counter. Name: %s; Value: %ld". Any thread.
void send_stat(const std::string &name, long value = 1);

// Shuts the statsd client down when it was set up.
void shutdown_stats();

// The statsd host and port of the deployment setting ("host" or "host:port").
void stats_endpoint(std::string &host, int &port);

// Posts an event about the failure errorName with the tail of this run's log to the event-log service
// of the deployment setting "[http://|https://]host[:port]" (HTTPS and port 7800 unless it says
// otherwise), then waits until the post has ended, at most six seconds. Main thread.
void send_event_log(const std::string &errorName);

// Scheme, host and HTTP port of the event-log setting; false (logged) for a scheme other than http or
// https or an empty host.
bool event_log_endpoint(std::string &scheme, std::string &host, int &port);
} // namespace pravel
