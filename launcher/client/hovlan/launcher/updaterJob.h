// The game download job as the page's downloadGame and the launcher's shutdown call it.
//
// For now a recording stand-in (updaterJobStandIn.cpp) that starts no job: the download job replaces
// it under the same names.
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <string>

namespace app
{
// Starts the download job for the project and tag, reporting to the page functions onProgress and
// onDone, with the page's options map; flag bit 1 restarts a running job with these arguments (without
// it a request made while a job runs is dropped), bit 2 asks for a full check. UI thread.
void start_updater_thread(const std::string &project, const std::string &tag, const ScriptValue &onProgress,
                          const ScriptValue &onDone, const ScriptValue &options, int flags);

// Shutdown: saves the launcher configuration (app::save_config), stops a running job and waits for it,
// then frees the configuration, the kept manifest and commandLine. UI thread, once.
void stop_libupdater();
} // namespace app
