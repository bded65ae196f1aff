#include "hovlan/launcher/updaterDriver.h"

#include "updater/tsUpdater.h"

#include <atomic>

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
} // namespace app
