/*
 * Counts agent events in statsd through a client that is set up lazily on first use. One mutex
 * covers the set-up flag, the set-up itself, the sending and the reset, so threads cannot set the
 * client up twice or close it during a send.
 */
#include "agent/agentMetric.h"

#include "engine2/kernel/debug.h"
#include "gameLibs/statsd/statsd.h"
#include "tessor2/base/tsDeployment.h"

#include <mutex>
#include <string>

namespace
{
// The statsd client's messages, into the engine log: the agent's engine formats a C variadic list
// passed with a negative count.
class AgentStatsLogger final : public statsd::ILogger
{
public:
  void error(const char *fmt, va_list args) override { write(fmt, args); }
  void info(const char *fmt, va_list args) override { write(fmt, args); }

private:
  static void write(const char *fmt, va_list args)
  {
    va_list copy;
    // A va_list parameter may be an array type that decays to a pointer, so only a local copy has
    // an address of the right type.
    va_copy(copy, args);
    debug_log(LOGLEVEL_DEBUG, fmt, reinterpret_cast<const TalunSafeArg *>(&copy), -1);
    va_end(copy);
  }
};

AgentStatsLogger stats_logger;
std::mutex stats_lock;
bool stats_set_up = false;
} // namespace

void agent_send_metric(const char *metric)
{
  std::lock_guard<std::mutex> lock(stats_lock);
  if (!stats_set_up)
  {
    static const char *const keys[] = {"production", "vnagent", "linux", nullptr};
    std::string host;
    int port;
    tsSplitHostPort(tsDeploymentValue(TsDeployRole::Statsd), statsd::DEFAULT_PORT, host, port);
    // The flag stays false without a host or after a failed init, so the next metric tries again.
    stats_set_up = !host.empty() && statsd::init(&stats_logger, keys, host.c_str(), port);
  }
  statsd::counter(metric, 1);
  logdbg("Sent metric \"%s\"", metric);
}

void agent_reset_metrics()
{
  std::lock_guard<std::mutex> lock(stats_lock);
  if (stats_set_up) statsd::shutdown();
  stats_set_up = false;
}
