/*
 * Connects the page script to the launcher: a table pairs script names and argument counts with
 * member functions, and the constructor registers each row on the page host. A call from the page
 * reaches its handler, which unpacks the script values, forwards to the application, Steam or
 * watchdog code and wraps the result. Downloads and background updates are handed on, and report
 * through functions the page passed in. The page host is also published through one atomic
 * pointer, set by the constructor and cleared by the destructor, for code that has no window at
 * hand.
 */
#include "hovlan/launcher/LauncherWindow.h"

#include "hovlan/launcher/appInit.h"
#include "hovlan/launcher/commandLine.h"
#include "hovlan/launcher/dmmCredentials.h"
#include "hovlan/launcher/launcherConfig.h"
#include "hovlan/launcher/launcherWatchdog.h"
#include "hovlan/launcher/updaterJob.h"
#include "hovlan/launcher/crashReporting.h"
#include "hovlan/steam/steamApi.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/TsWatchdog.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsSysPath.h"

#include <atomic>

namespace
{
// The script functions in the order the page's calls are matched against them.
struct ScriptFunction
{
  const char *name;
  int argc;
  // A pointer to member names no window, so the table can be constexpr; the constructor supplies
  // the object.
  ScriptValue (LauncherWindow::*handler)(const ScriptArgs &);
};

// A row's count must cover the highest index its handler reads, since handlers index their
// arguments unchecked: downloadGame reads a[0] to a[5], so it declares 6.
constexpr ScriptFunction SCRIPT_FUNCTIONS[] = {
    {"log", 1, &LauncherWindow::log},
    {"getResourcesFolder", 0, &LauncherWindow::getResourcesFolder},
    {"getConstants", 0, &LauncherWindow::getConstants},
    {"downloadGame", 6, &LauncherWindow::downloadGame},
    {"getGameFolder", 0, &LauncherWindow::getGameFolder},
    {"removeFile", 1, &LauncherWindow::removeFile},
    {"getConfig", 0, &LauncherWindow::getConfig},
    {"setConfig", 1, &LauncherWindow::setConfig},
    {"setConfigValue", 2, &LauncherWindow::setConfigValue},
    {"saveCurrentConfig", 0, &LauncherWindow::saveCurrentConfig},
    {"loadSettingsBlk", 2, &LauncherWindow::loadSettingsBlk},
    {"saveBlk", 3, &LauncherWindow::saveBlk},
    {"getGameVersion", 1, &LauncherWindow::getGameVersion},
    {"hasCommandLineArg", 1, &LauncherWindow::hasCommandLineArg},
    {"reconfigureBreakpad", 2, &LauncherWindow::reconfigureBreakpad},
    {"pingWatchdog", 0, &LauncherWindow::pingWatchdog},
    {"enableBgUpdate", 4, &LauncherWindow::enableBgUpdate},
    {"getSettingsPackProtocolVersion", 2, &LauncherWindow::getSettingsPackProtocolVersion},
    {"getDmmCredentials", 0, &LauncherWindow::getDmmCredentials},
    {"isRunningFromSteam", 0, &LauncherWindow::isRunningFromSteam},
    {"steamApiUpdate", 0, &LauncherWindow::steamApiUpdate},
    {"getGameVersions", 1, &LauncherWindow::getGameVersions},
    {"getLastSaveFailure", 0, &LauncherWindow::getLastSaveFailure},
    {"getSettingsNotice", 0, &LauncherWindow::getSettingsNotice},
};

// Not owned. There is a single slot, so a second window would replace the first one's page.
std::atomic<PageHost *> current_page{nullptr};

// A folder as the page gets it: with its trailing '/'.
ScriptValue folder_value(const std::string &folder)
{
  return ScriptValue::string(folder.ends_with('/') ? folder : folder + "/");
}

constexpr const char *IGNORE_GAME_UPDATE_FILE = "ignoreGameUpdate";
} // namespace

PageHost *launcher_page()
{
  return current_page;
}

LauncherWindow::LauncherWindow(PageHost &page) : page_(page)
{
  // Each registered function holds this window's address, so the page must not call one after the
  // window is gone.
  for (const ScriptFunction &f : SCRIPT_FUNCTIONS)
    page_.registerNative(f.name, f.argc,
                         [this, handler = f.handler](const ScriptArgs &a) { return (this->*handler)(a); });
  // Published last, so a thread that finds the page here finds it with its functions registered.
  current_page = &page_;
}

LauncherWindow::~LauncherWindow()
{
  // Done functions of queued requests still reach the page.
  bgUpdates_.stop();
  // A thread that fetched the pointer earlier may still hold it; the page host outlives the
  // window.
  current_page = nullptr;
}

ScriptValue LauncherWindow::log(const ScriptArgs &a)
{
  // Passed as an argument of "%s", so percent signs in the page's text are printed as they are.
  logdbg("%s", a[0].toString().c_str());
  return true;
}

ScriptValue LauncherWindow::getResourcesFolder(const ScriptArgs &)
{
  return folder_value(app::resources_folder);
}

ScriptValue LauncherWindow::getGameFolder(const ScriptArgs &)
{
  return folder_value(app::game_folder);
}

ScriptValue LauncherWindow::downloadGame(const ScriptArgs &a)
{
  const std::string marker = tsSysPathJoin(app::resources_folder, IGNORE_GAME_UPDATE_FILE);
  // A folder of that name does not count as the marker, and with "--uninstall" the updater starts
  // even if the marker exists.
  if (tsPathExists(marker) && !tsIsFolder(marker) && !app::has_command_line_arg("--uninstall"))
  {
    logdbg("Found file: ignoreGameUpdate. Game will not be updated, but the run button will activate");
    // Queued while the page waits in this call, it runs before the call returns.
    page_.invoke(a[3], {ScriptValue(0), ScriptValue(int32_t(app::RunOutcome::Completed))});
    return true;
  }
  // The two functions and the options go on as script values, not as text, so that the job can
  // call the functions later.
  app::start_updater_thread(a[0].toString(), a[1].toString(), a[2], a[3], a[4], a[5].intData().value_or(0));
  return true;
}

ScriptValue LauncherWindow::hasCommandLineArg(const ScriptArgs &a)
{
  return app::has_command_line_arg(a[0].toString());
}

ScriptValue LauncherWindow::reconfigureBreakpad(const ScriptArgs &a)
{
  reconfigure_crash_product(a[0].toString(), a[1].toString());
  return true;
}

ScriptValue LauncherWindow::pingWatchdog(const ScriptArgs &)
{
  launcher_page_pinged = true;
  // The watchdog may be null; the flag above records the ping even then.
  if (launcher_watchdog) launcher_watchdog->ticks = 0;
  return true;
}

ScriptValue LauncherWindow::enableBgUpdate(const ScriptArgs &a)
{
  BgUpdateRequest request;
  request.enable = bg_update_enable_arg(a[0]);
  request.project = a[1].toString();
  request.tag = a[2].toString();
  request.folder = app::game_folder;
  request.language = app::language_snapshot().value_or("");
  request.environment = app::child_environment(false).entries();
  // The function is not released afterwards: the page may pass the same one again (it has one handle),
  // and a release would drop that later call.
  // Called with no argument when the request was carried out, else with why not.
  request.onDone = [page = &page_, onDone = a[3]](const std::string &whyNot)
  {
    ScriptArgs args;
    if (!whyNot.empty()) args.push_back(ScriptValue::string(whyNot));
    page->invoke(onDone, std::move(args));
  };
  // The done function captures the page host and not the window, so it still works while the
  // destructor waits for queued requests.
  bgUpdates_.request(std::move(request));
  return true;
}

ScriptValue LauncherWindow::getDmmCredentials(const ScriptArgs &)
{
  ScriptValue credentials = ScriptValue::makeMap();
  credentials.set("user_id", ScriptValue::string(app::dmm_user_id));
  credentials.set("token", ScriptValue::string(app::dmm_token));
  return credentials;
}

ScriptValue LauncherWindow::isRunningFromSteam(const ScriptArgs &)
{
  return steamapi::get_steam_id() != 0;
}

ScriptValue LauncherWindow::steamApiUpdate(const ScriptArgs &)
{
  // Pending callbacks run inside the page's call, so they hold up the UI thread until they return.
  steamapi::run_callbacks();
  return true;
}
