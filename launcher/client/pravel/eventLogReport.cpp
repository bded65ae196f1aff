// The failure report to the event-log service: the error name and the tail of this run's log.
#include "pravel/programState.h"
#include "pravel/stats.h"

#include "gameLibs/eventLog/eventLog.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsLog.h"

#include <vector>

namespace pravel
{
namespace
{
constexpr int EVENT_LOG_HTTP_PORT = 7800;
constexpr int EVENT_LOG_UDP_PORT = 20020;
constexpr const char *EVENT_LOG_AGENT = "Pravel";
constexpr const char *EVENT_LOG_ORIGIN = "Pravel";
constexpr const char *EVENT_TYPE = "pravel";
constexpr int LOG_TAIL_BUFFER = 10240;
} // namespace

bool event_log_endpoint(std::string &scheme, std::string &host, int &port)
{
  std::string value = tsDeploymentValue(TsDeployRole::EventLog);
  // The log tail carries paths (with the user's name) and the command line: it travels over TLS unless
  // the deployment names plain HTTP itself.
  scheme = "https";
  size_t sep = value.find("://");
  if (sep != std::string::npos)
  {
    scheme = value.substr(0, sep);
    value = value.substr(sep + 3);
  }
  tsSplitHostPort(value, EVENT_LOG_HTTP_PORT, host, port);
  if ((scheme != "https" && scheme != "http") || host.empty())
  {
    tsLog("Event log host setting is not usable: %s", tsDeploymentValue(TsDeployRole::EventLog).c_str());
    return false;
  }
  return true;
}

void send_event_log(const std::string &errorName)
{
  std::string scheme, host;
  int port = 0;
  if (!event_log_endpoint(scheme, host, port) ||
      !event_log::init(host.c_str(), port, EVENT_LOG_UDP_PORT, EVENT_LOG_AGENT, EVENT_LOG_ORIGIN,
                       scheme.c_str()) ||
      !event_log::is_inited())
  {
    tsLog("Couldn't initialize event log. The error log will not be sent.");
    return;
  }
  tsLog("Sending event log, platform: %s, version: %s, error: %s", PRAVEL_PLATFORM, PRAVEL_VERSION,
        errorName.c_str());

  std::vector<char> tail(LOG_TAIL_BUFFER, 0);
  // The count read, not the text up to a zero byte: an enciphered log may hold zero bytes.
  const int size = event_log::get_debug_log_text(tail.data(), LOG_TAIL_BUFFER - 1);

  Json::Value meta(Json::objectValue);
  meta["platform"] = PRAVEL_PLATFORM;
  meta["version"] = PRAVEL_VERSION;
  meta["error"] = errorName;
  event_log::send(EVENT_TYPE, tail.data(), size, &meta);

  // The post usually ends within milliseconds; a slow or silent service costs at most the bound.
  const int waitMs = state().eventLogWaitMs;
  if (!event_log::wait_sent(waitMs))
    tsLog("The event log was not sent within %d ms, going on without it", waitMs);
  tsLog("Done waiting for event log to be sent.");
}
} // namespace pravel
