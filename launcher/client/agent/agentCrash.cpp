#include "agent/agentCrash.h"
#include "agent/agentVersion.h"

#include "engine2/kernel/debug.h"
#include "gameLibs/breakpad/binder/binder.h"
#include "hovlan/launcher/common/crashConfig.h"
#include "tessor2/base/tsFile.h"

#include <unistd.h>

#include <atomic>

namespace
{
// User agent of the agent's crash reports: its product code.
constexpr const char *CRASH_REPORT_PRODUCT_CODE = "VA";

std::atomic<bool> crash_reporting_on{false};

void after_dump(breakpad::CrashInfo &)
{
  agent_on_crash();
}

void no_question(breakpad::CrashInfo &) {}
} // namespace

void agent_init_crash_reporting()
{
  const char *logFolder = get_log_directory();
  if (!logFolder || !*logFolder)
  {
    logdbg("Crash reporting is off: there is no log folder for the dumps");
    return;
  }
  breakpad::ProductInfo product;
  product.ProductName = "VornakVnAgent";
  product.Version = AGENT_VERSION;

  breakpad::BinderConfig config = program_crash_config(CRASH_REPORT_PRODUCT_CODE, tsGetExePath());
  config.afterDumpCallback = &after_dump;
  config.questionCallback = &no_question;
  crash_reporting_on = breakpad::init(product, config);
}

void agent_on_crash()
{
  flush_log_files();
  // Other threads may be stuck in any state: end at once, without exit handlers.
  _exit(1);
}

void shutdown_crash_reporting()
{
  if (crash_reporting_on.exchange(false)) breakpad::shutdown();
}
