// The updater driver as the download job calls it: tsUpdaterMain and tsUpdaterStop, unless a test has
// put a stand-in in their place.
#pragma once

#include "hovlan/launcher/updaterArgs.h"
#include "updater/IUpdaterCallback.h"

namespace app
{
struct UpdaterDriver
{
  // Runs one job and returns its exit code (tsUpdaterMain).
  int (*main)(char **argv, int argc, IUpdaterCallback *callback);
  // Asks the running job to stop, from any thread (tsUpdaterStop).
  void (*stop)();
};

// The driver in use: tsUpdaterMain and tsUpdaterStop by default. Any thread.
UpdaterDriver updater_driver();

// Replaces the driver (a stand-in of a test); an entry left null means the real one. Set it while no
// job runs.
void set_updater_driver(UpdaterDriver driver);

// One run of the download job: the driver in use on the request's argument vector (make_updater_argv)
// with the callback; its exit code. A request the driver cannot be handed ends as the driver ends a
// run whose options it cannot read: onError(UPDATER_ERROR_CONFIG, why) on the callback, the reason
// logged ("The download cannot be run: %s"), and TS_UPDATER_CONFIG_FAILED. Job thread.
int run_updater(const UpdaterJobArgs &args, IUpdaterCallback &callback);
} // namespace app
