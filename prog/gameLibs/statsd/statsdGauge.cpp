#include "gameLibs/statsd/statsdGauge.h"

#include "gameLibs/statsd/statsd.h"

namespace statsd
{
void gauge(const char *metric, int value)
{
  // A signed gauge value is a relative change to statsd ("+5" adds 5, "-5" subtracts 5), so the value
  // is sent unsigned to set it. A negative value cannot be set directly: the gauge is set to 0 first and
  // then changed by the value.
  if (value < 0) statsd_send(metric, "g", "", 0);
  statsd_send(metric, "g", "", value);
}
} // namespace statsd
