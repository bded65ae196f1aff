#include "pravel/stats.h"

#include "pravel/programState.h"

#include "engine2/osApiWrappers/sockets.h"
#include "gameLibs/statsd/statsd.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsLog.h"

#include <mutex>

namespace pravel
{
namespace
{
// The program's statsd message sink: both kinds go to the library log.
class StatsLogger final : public statsd::ILogger
{
public:
  void error(const char *fmt, va_list args) override { tsLogV(fmt, args); }
  void info(const char *fmt, va_list args) override { tsLogV(fmt, args); }
};

StatsLogger stats_logger;
// Counters come from the main and the job thread; the client's set-up must happen once, on one of them.
std::mutex stats_lock;
bool stats_set_up = false;
} // namespace

void stats_endpoint(std::string &host, int &port)
{
  tsSplitHostPort(tsDeploymentValue(TsDeployRole::Statsd), statsd::DEFAULT_PORT, host, port);
}

void send_stat(const std::string &name, long value)
{
  std::lock_guard<std::mutex> lock(stats_lock);
  if (!stats_set_up)
  {
    static const char *const keys[] = {"production", "pravel", PRAVEL_PLATFORM, nullptr};
    std::string host;
    int port;
    stats_endpoint(host, port);
    os_sockets_init();
    if (host.empty() || !statsd::init(&stats_logger, keys, host.c_str(), port))
    {
      tsLog("Failed to initialize statsd sender");
      return;
    }
    stats_set_up = true;
  }
  tsLog("Sending statsd counter. Name: %s; Value: %ld", name.c_str(), value);
  statsd::counter(name.c_str(), int(value));
}

void shutdown_stats()
{
  std::lock_guard<std::mutex> lock(stats_lock);
  if (!stats_set_up) return;
  statsd::shutdown();
  os_sockets_shutdown();
  stats_set_up = false;
}
} // namespace pravel
