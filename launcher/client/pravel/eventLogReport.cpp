// The failure report to the event-log service. The event-log client (endpoint at the deployment's
// event-log host, HTTP port 7800, UDP port 20020, user agent and origin "Pravel") is not part of this
// build yet, so no report can be sent.
#include "pravel/stats.h"

#include "tessor2/base/tsLog.h"

namespace pravel
{
void send_event_log(const std::string &errorName)
{
  (void)errorName;
  tsLog("Couldn't initialize event log. The error log will not be sent.");
}
} // namespace pravel
