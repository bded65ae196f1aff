// Gauge metric sent through the statsd client (the launcher reports download rates with it).
#pragma once

namespace statsd
{
// Sets the gauge to the absolute value: sends "<prefix><metric>:<value>|g". A negative value is sent as
// 0 followed by the negative change, which statsd reads as that absolute value. Nothing is sent while
// the statsd client is not set up.
void gauge(const char *metric, int value);
} // namespace statsd
