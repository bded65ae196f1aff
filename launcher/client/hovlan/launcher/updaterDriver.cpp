/*
 * Turns a download request into one blocking call of the updater's main function, and keeps the
 * replaceable entry points in two atomics, where null selects the real function.
 */
#include "hovlan/launcher/updaterDriver.h"

#include "engine2/kernel/debug.h"
#include "updater/tsUpdater.h"

#include <atomic>
#include <string>
#include <vector>

namespace app
{
namespace
{
std::atomic<int (*)(char **, int, IUpdaterCallback *)> g_main{nullptr};
std::atomic<void (*)()> g_stop{nullptr};
} // namespace

UpdaterDriver updater_driver()
{
  UpdaterDriver driver{g_main.load(), g_stop.load()};
  if (!driver.main) driver.main = &tsUpdaterMain;
  if (!driver.stop) driver.stop = &tsUpdaterStop;
  return driver;
}

void set_updater_driver(UpdaterDriver driver)
{
  g_main.store(driver.main);
  g_stop.store(driver.stop);
}

int run_updater(const UpdaterJobArgs &args, IUpdaterCallback &callback)
{
  UpdaterArgv run = make_updater_argv(args);
  if (!run.refusal.empty())
  {
    logdbg("The download cannot be run: %s", run.refusal.c_str());
    callback.onError(UPDATER_ERROR_CONFIG, run.refusal.c_str());
    return TS_UPDATER_CONFIG_FAILED;
  }
  // The pointers lead into the strings of run, so run must stay alive and unchanged until main
  // returns. The closing null is not counted in argc: three arguments give four pointers and an
  // argc of 3.
  std::vector<char *> pointers;
  pointers.reserve(run.argv.size() + 1);
  for (std::string &arg : run.argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return updater_driver().main(pointers.data(), int(run.argv.size()), &callback);
}
} // namespace app
