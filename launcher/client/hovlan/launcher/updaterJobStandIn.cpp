// The download job's stand-in: start requests are recorded (the stand-in record of the launcher's
// services) and start nothing; the shutdown keeps every duty but the job's own.
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/launcherConfig.h"
#include "hovlan/launcher/parsedTsp.h"
#include "hovlan/launcher/updaterJob.h"
#include "hovlan/standIns/standInCalls.h"

namespace app
{
void start_updater_thread(const std::string &project, const std::string &tag, const ScriptValue &,
                          const ScriptValue &, const ScriptValue &options, int flags)
{
  record_stand_in_call("app::start_updater_thread", "app::start_updater_thread(\"" + project + "\", \"" +
                                                        tag + "\", " + std::to_string(options.size()) +
                                                        " options, flags " + std::to_string(flags) + ")");
}

void stop_libupdater()
{
  save_config();
  record_stand_in_call("app::stop_libupdater", "app::stop_libupdater()");
  free_config();
  free_parsed_tsp();
  commandLine.reset();
}
} // namespace app
