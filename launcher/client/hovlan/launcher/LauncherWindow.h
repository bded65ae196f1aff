// LauncherWindow: the launcher's window as its page sees it, the script functions through which the
// page script drives the launcher.
//
//   std::unique_ptr<PageHost> page = create_page_host(config, &error);
//   LauncherWindow window(*page);          // the page can call view.getConfig() and the others now
//   page->load("this://app/main.htm");
//
// A function runs only when the page calls it by its exact name with its exact number of arguments
// (anything else runs nothing and gives undefined, without a log line); it runs on the UI thread,
// synchronously inside the page's call. Text arguments take the page value's string form, whatever
// its kind. Paths given to the page end with '/'. The functions that touch files (removeFile, saveBlk,
// loadSettingsBlk) reach only the launcher's own pages: the page host offers natives to no other page.
#pragma once

#include "hovlan/agentSupport/BgUpdateRoutine.h"
#include "hovlan/pageHost/PageHost.h"

class LauncherWindow
{
public:
  // Publishes the script functions on the page host, which must outlive the window.
  explicit LauncherWindow(PageHost &page);
  // Stops the background update manager: its queued requests are carried out and their done
  // functions called first.
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow &) = delete;
  LauncherWindow &operator=(const LauncherWindow &) = delete;

  PageHost &page() { return page_; }

  // The script functions, named as the page calls them, with their argument counts.
  // log(text) -> true: the text in the engine log (debug level).
  ScriptValue log(const ScriptArgs &a);
  // getResourcesFolder() -> string: app::resources_folder and '/'.
  ScriptValue getResourcesFolder(const ScriptArgs &a);
  // getConstants() -> map: the stage, error and flag constants of the download job and the outcomes
  // of its runs (RUN_COMPLETED ...), then "amd64", "sse41" and "current_exe_name".
  ScriptValue getConstants(const ScriptArgs &a);
  // downloadGame(project, tag, onProgress, onDone, options, flags) -> true: with the marker file
  // "ignoreGameUpdate" beside the executable (and no "--uninstall" argument) only onDone(0,
  // RUN_COMPLETED), before the call returns; otherwise app::start_updater_thread, flags 0 unless they
  // hold an integer or boolean.
  ScriptValue downloadGame(const ScriptArgs &a);
  // getGameFolder() -> string: app::game_folder and '/'.
  ScriptValue getGameFolder(const ScriptArgs &a);
  // removeFile(path) -> bool: deletes the file (a relative path is taken from the process's current
  // folder); whether it was deleted.
  ScriptValue removeFile(const ScriptArgs &a);
  // getConfig() -> map: the launcher configuration (its types recorded for the setters).
  ScriptValue getConfig(const ScriptArgs &a);
  // setConfig(map) -> bool: app::set_config, the map becomes the configuration, guided by the recorded
  // types; false, and nothing changed, when any of its values is refused.
  ScriptValue setConfig(const ScriptArgs &a);
  // setConfigValue(path, value) -> bool: app::set_config_value.
  ScriptValue setConfigValue(const ScriptArgs &a);
  // saveCurrentConfig() -> bool: app::save_config; getLastSaveFailure() tells why it failed.
  ScriptValue saveCurrentConfig(const ScriptArgs &a);
  // getSettingsNotice() -> string: app::settings_notice, where the settings file that could not be read
  // went and why; "" when it was read.
  ScriptValue getSettingsNotice(const ScriptArgs &a);
  // loadSettingsBlk(pack URL, user file) -> {"data": map, "types": map}: app::load_game_settings with the
  // user file taken relative to app::updater_folder unless absolute; undefined entries when the pack
  // gives no defaults.
  ScriptValue loadSettingsBlk(const ScriptArgs &a);
  // saveBlk(values, types, path) -> bool: app::save_blk to the path (relative to app::updater_folder
  // unless absolute); whether the file was written (getLastSaveFailure() tells why not).
  ScriptValue saveBlk(const ScriptArgs &a);
  // getGameVersion(manifest name) -> symbol or false: the version of the kept manifest
  // (app::current_tsp); false when there is none.
  ScriptValue getGameVersion(const ScriptArgs &a);
  // hasCommandLineArg(argument) -> bool: app::has_command_line_arg.
  ScriptValue hasCommandLineArg(const ScriptArgs &a);
  // reconfigureBreakpad(product, version) -> true: reconfigure_crash_product.
  ScriptValue reconfigureBreakpad(const ScriptArgs &a);
  // pingWatchdog() -> true: the launcher watchdog's tick counter back to 0.
  ScriptValue pingWatchdog(const ScriptArgs &a);
  // enableBgUpdate(enable, project, tag, onDone) -> true: a request to the background update manager;
  // onDone() is called once it has been carried out, onDone(why not) when it was refused or failed.
  ScriptValue enableBgUpdate(const ScriptArgs &a);
  // getSettingsPackProtocolVersion(pack URL, folder in pack) -> symbol: the text of the entry
  // <folder>plugin-protocol-version.txt of the settings pack; "0" when it cannot be read or is empty.
  ScriptValue getSettingsPackProtocolVersion(const ScriptArgs &a);
  // getDmmCredentials() -> {"user_id": string, "token": string}.
  ScriptValue getDmmCredentials(const ScriptArgs &a);
  // isRunningFromSteam() -> bool: whether the Steam id is not 0.
  ScriptValue isRunningFromSteam(const ScriptArgs &a);
  // steamApiUpdate() -> true: Steam's pending callbacks run.
  ScriptValue steamApiUpdate(const ScriptArgs &a);
  // getGameVersions(manifest name) -> {"installed": symbol or false, "fetching": symbol or false}: the
  // version the game was last whole at, and another one whose files are being fetched
  // (app::game_versions); false for none.
  ScriptValue getGameVersions(const ScriptArgs &a);
  // getLastSaveFailure() -> {"file": string, "reason": string} or false: why the last saveCurrentConfig
  // or saveBlk (or the launcher's own save of its settings) wrote nothing, the file and the system's
  // reason ("Read-only file system") or the launcher's (app::last_save_failure); false when it saved.
  ScriptValue getLastSaveFailure(const ScriptArgs &a);

private:
  PageHost &page_;
  BgUpdateRoutine bgUpdates_;
};

// The page of the launcher window while one exists, for code that calls page functions from other
// threads (the download job); null before the window is made and after it is gone. Any thread.
PageHost *launcher_page();

// A file path of the page (app::page_path), joined to app::updater_folder unless absolute.
std::string page_file_path(const std::string &text);
