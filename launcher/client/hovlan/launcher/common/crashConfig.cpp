/*
 * Fills one crash-binder configuration from the engine log's paths, the deployment's settings and
 * the executable's folder.
 */
#include "hovlan/launcher/common/crashConfig.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsSysPath.h"

#include <sys/syscall.h>
#include <unistd.h>

breakpad::BinderConfig program_crash_config(const char *userAgent, const std::string &exePath)
{
  breakpad::BinderConfig config;
  config.userAgent = userAgent;
  config.dumpFolder = get_log_directory();
  config.logFile = get_log_file_path();
  config.sender = tsSysPathJoin(tsSysPathGetParent(exePath), "dumpsend").c_str();
  config.url = tsDeploymentValue(TsDeployRole::CrashSubmit).c_str();
  config.silent = false;
  config.fullDump = false;
  config.handleDebugExceptions = true;
  config.breakpointIsHang = true;
  // The kernel's id of the calling thread, so the call belongs on the thread whose hangs are to be
  // reported.
  config.hangThread = pid_t(syscall(SYS_gettid));
  return config;
}
