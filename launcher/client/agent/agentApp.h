// The agent's application object: the hidden agent window, which the loop's messages reach, the target
// registry (the games the launcher registered, read from the targets folder) and the update-check cycle
// (one version request per tick through the account session, the launcher started in the background
// when a game has a newer version). The tray icon and the settings window build on it.
//
//   AgentApp app;
//   if (!app.create(nullptr)) return 1;   // session, first rescan, timers
//   agent_run_message_loop(&watch);
//
// Threads: the window, its timers, rescans, removals and interactive starts run on the UI thread; version
// results arrive on the session's worker threads (onActionDone), which may start a launcher there. Both
// share the target map and the current target only under the object's lock, which is never held while a
// box is shown, a request starts or a launcher starts.
#pragma once

#include "agent/agentBackgroundRuns.h"
#include "agent/agentRunningReports.h"
#include "agent/agentTarget.h"
#include "agent/agentTargetReports.h"
#include "agent/agentTray.h"
#include "agent/agentSettingsWindow.h"
#include "agent/agentWindow.h"

#include "tessor2/base/tsWaitableTimer.h"
#include "tessor2/session/ITessor2Session.h"

#include <cstdint>
#include <mutex>
#include <string>

// Private messages of the agent window.
enum AgentMessage : unsigned
{
  AGENT_MSG_TRAY = 0x8000,            // lParam: the mouse message over the tray icon: the menu is built again
  AGENT_MSG_EXIT = 0x8001,            // set the stop event and close the agent window
  AGENT_MSG_SETTINGS = 0x8002,        // open the settings window (or refresh its copy of the targets)
  AGENT_MSG_INTERVAL_CHANGED = 0x8003, // the check interval setting changed: restart the check timer
  AGENT_MSG_RESCAN_TARGETS = 0x8004,  // read the target files again
  AGENT_MSG_REMOVE_TARGET = 0x8005,   // lParam: the game folder (UTF-8, sent): removeTarget
  AGENT_MSG_RUN_LAUNCHER = 0x8006,    // lParam: the game folder (UTF-8, sent): runLauncherInteractive
                                      // with wParam (an AgentWindow*, may be null) as the boxes' owner
  AGENT_MSG_OPEN_LOGS = 0x8007,       // open the log folder in the file manager
  // 0x8008 to 0x80FF: nothing; from kAgentMenuFirstItem (agentMenu.h): the game items of the tray menu
};

// Timers of the agent window.
enum : unsigned
{
  AGENT_TIMER_TICK = 1, // every kAgentTickMs: the check cycle
  AGENT_TIMER_TRAY = 2, // every kAgentTrayRefreshMs: the tray icon
};
inline constexpr unsigned kAgentTickMs = 5000;
inline constexpr unsigned kAgentTrayRefreshMs = 650;
// The tray icon's name in the icon theme.
inline constexpr const char kAgentTrayIcon[] = "vnagent-tray";
// Period of the rescan timer (agent_rescan_ms: a test may ask for a shorter one).
inline constexpr int kAgentRescanMs = 300000;
// The engine log is flushed every this many ticks (5 minutes).
inline constexpr uint32_t kAgentFlushTicks = 60;

class AgentApp : public AgentWindow, public ITessor2SessionCB
{
public:
  // Empty map, idle, no session; sets the constructed event (agent_constructed_event).
  AgentApp();
  // Waits for the constructed event, destroys the window (releasing the session) and frees the targets.
  ~AgentApp() override;

  // WS_EX_APPWINDOW: the window belongs to the application (it is never shown).
  unsigned getExStyle() override { return 0x40000; }
  // startChecks, then publishes the window for post_to_agent_window and send_to_agent_window, starts
  // the tick and tray timers and shows the tray icon with its menu. False (window creation fails) when no
  // session can be made.
  bool onCreate() override;
  // Closes a message box that is shown (answered as closed) and the settings window, withdraws the tray
  // icon, stops the timers, withdraws the published window, releases the session (waiting for a running
  // request) and ends the message loop with 0.
  void onDestroy() override;
  // The AgentMessage numbers; others are ignored.
  void onUserMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
  // AGENT_TIMER_TICK: the tick (below); AGENT_TIMER_TRAY: refreshTray.
  void onTimer(unsigned timerId) override;

  // The window-independent part of onCreate: creates the session (agent_set_session_factory), reads the
  // targets, starts the check timer with the interval setting (not for "once"; logged "Set update timer
  // at %g hours" or "... minutes") and the rescan timer. False when no session can be made.
  bool startChecks();
  // The tick: the ends of background launchers noted (noteBackgroundRunEnds), a rescan and
  // retryFailedChecks when the rescan timer fired, every target unchecked when the check timer fired,
  // then checkNextTarget; the engine log is flushed every kAgentFlushTicks ticks. UI thread.
  void tick();
  // Restarts the check timer with the interval setting (closed for "once"); checked flags stay.
  void restartCheckTimer();

  // Target registry. UI thread.
  // Reads every "*.blk" of the targets folder that is a regular file (tsAgentListTargets); another
  // entry (a FIFO, socket or device) is never opened, logged once ("Target %s is not a regular file:
  // skipped") and left. An unreadable file (no BLK text) is kept, logged with the parser's short
  // excerpt, and not read again until it changes; one whose folder, project or launcher is missing is
  // deleted (logged; "Couldn't remove %s" when that fails). Entries merge with the known ones: an
  // unchanged entry (project, tag, params, execute and file time) keeps its checked flag and icon; any
  // entry keeps its last check, whether it failed and its failures in a row. No target left: the
  // autostart entry is removed.
  void rescanTargets();
  // At each rescan of the rescan timer: a checked target whose last check failed, or whose background
  // run left it unfinished, is unchecked (asked again) once its wait (agent_retry_rescans) is over; not
  // one whose request is in flight. UI thread.
  void retryFailedChecks();
  // Unregisters the game folder (tsAgentRemoveTarget, which tells the agent) and drops its entry.
  void removeTarget(const std::string &folder);
  // "Target folder %s" and the target's run line.
  static void logTarget(const std::string &folder, const AgentTarget &target);
  // The installed manifest of the current target (manifestPath). Any thread.
  std::string localManifestPath();
  // The installed manifest of the target in the game folder (tsTspPath of the folder and its project).
  static std::string manifestPath(const std::string &folder, const AgentTarget &target);

  // Check cycle.
  // Sends one version request for the first unchecked target, unless a request runs or a game runs.
  // A target whose request fails before it starts is tried again after the other unchecked ones; so is
  // one never checked since it was registered, while a launcher runs (checked once that launcher ends).
  void checkNextTarget();
  // Whether some target is unchecked. Any thread.
  bool hasUncheckedTargets();
  // Scans the processes below the game folders (only `filter` when given; images and folders compared
  // byte for byte, as the system names them): each one other than the agent is logged
  // "%s is running in %s [%u %s]" once per game while it runs (not at every scan) and its image put
  // into `running` (when given); a running launcher of
  // any target marks the scanned targets checked (but those never checked yet since they were
  // registered). True when no game process runs. Any thread.
  bool findRunningGameProcesses(const std::string *filter, TsSysPathSet *running);
  // A version result (session worker thread): logged and counted; a newer version, the current version
  // whose update did not finish (tsdUpdateUnfinished), or a version the service knows while the local
  // manifest is gone, starts the launcher in the background when no game runs: the check then ends as
  // that launcher's run does (noteBackgroundRunEnds), and shows as failed no longer while it runs, or
  // failed when it cannot start. The current version (or none known) is a check that succeeded; a
  // failed request a failed one. Result objects are released (the CheckVersion marker is only tested).
  void onActionDone(Tessor2ActionType type, ITessor2Action *action, Tessor2Result result,
                    void *object) override;
  // How a check ended.
  enum class CheckEnd
  {
    Succeeded, // the game is current: "Last check failed" goes, the failures in a row start over
    Failed,    // no answer, or a background launcher that could not start or whose run failed
    Started,   // a background launcher was started to update the game: "Last check failed" goes,
               // the failures in a row and the pace of asking stay until its end decides
    Pending,   // a game runs, so nothing started: a later check decides
  };
  // Idle again; the current folder's entry gets its last check (now) and the end (noteCheckEnd). Any
  // thread.
  void finishCheck(CheckEnd end);
  // Starts the current target's launcher in the background (runLauncher on a copy), its end watched
  // (backgroundRuns_); false when it could not start. Any thread.
  bool runCurrentTarget();
  // The background launchers that ended since the last tick: each is logged ("The background launcher
  // of %s ended (%s)"); its end (launcher_run_end) is its target's check: failed for a run that failed,
  // which a later rescan asks again ("... failed (%s): checked again at the next rescan", or "in %d
  // rescans" after failures in a row). Any other end is read with the game's state: a game still
  // marked unfinished (tsdUpdateUnfinished) is asked again at the next rescan, no failure counted, or
  // later after such ends in a row ("... ended (%s) before the update finished: checked again at the
  // next rescan" / "in %d rescans"); else exit code 0 is a check that succeeded, and a launcher that
  // found another launcher of its game running is nothing. UI thread.
  void noteBackgroundRunEnds();

  // Launcher start.
  // The guarded start of a menu or the settings window (UI thread, the entry a copy): a box warns about
  // programs running in the game folder (OK starts, anything else ends), then the launcher starts; a
  // failure or a missing launcher shows a box with the path. The boxes belong to `owner` when given
  // (the settings window), else they come to the front above every window.
  void runLauncherInteractive(const std::string &folder, const AgentTarget &entry, AgentWindow *owner = nullptr);

  // A game item of the tray menu (its number from kAgentMenuFirstItem): the project and index it
  // encodes name the index-th target of that project (exact name, map order), which runLauncherInteractive
  // starts from a copy; none logs "Wrong target index %d for project %s". UI thread.
  void runMenuItem(unsigned item);

  // The tray: the icon shown again when it differs from the tray icon, the menu drawn again when the
  // model of the current targets, texts and icons differs from the one shown. UI thread.
  void refreshTray();
  AgentTray &tray() { return tray_; }

  // The settings window (message AGENT_MSG_SETTINGS).
  SettingsWindow &settingsWindow() { return settings_; }

  // A copy of the target map. Any thread.
  AgentTargetMap targets();

protected:
  TsWaitableTimer checkTimer_;  // a new check cycle
  TsWaitableTimer rescanTimer_; // a rescan of the targets folder

private:
  // Chooses the next target to check and marks the cycle busy; false when there is none. Under lock_.
  bool takeNextTarget(std::string &folder, AgentTarget &target);
  // Sends the request of the taken target; false with the immediate error logged.
  bool sendRequest(const std::string &folder, const AgentTarget &target);
  // Whether the launcher of some target runs. Any thread.
  bool anyLauncherRuns();
  // Under lock_: the entry's last check is now and ended so; a failure counts one more in a row and
  // sets the rescans to wait before the next ask.
  void noteCheckEnd(AgentTarget &entry, CheckEnd end);
  // Under lock_: the entry's background run ended without a failure while the game is still marked
  // unfinished; it is asked again after agent_retry_rescans(runs ending so in a row) rescans.
  void noteUnfinishedRun(AgentTarget &entry);

  std::recursive_mutex lock_; // guards everything below but the timers and the session
  AgentTargetMap targets_;
  AgentTarget current_;       // the target being checked; its checked field is the idle flag
  std::string currentFolder_; // its game folder
  std::string retryAfter_;    // the folder whose request failed last before it started (empty: none)
  int rescanMs_ = kAgentRescanMs; // the rescan timer's period
  int checkIntervalMs_ = -1;      // the check timer's period (-1: "once")
  uint32_t ticks_ = 0;        // UI thread
  ITessor2Session *session_ = nullptr;
  SettingsWindow settings_; // UI thread
  AgentTray tray_;           // UI thread
  TargetReports reports_;    // UI thread: target files already reported
  BackgroundRuns backgroundRuns_; // the ends of the launchers started in the background
  RunningReports runningReports_; // the programs in the game folders the log has told of
};

// Set by the AgentApp constructor; the destructor waits for it (nothing is freed before construction
// ended). Any thread.
class TsEvent;
TsEvent &agent_constructed_event();

// Test seam: the function that makes the agent's session (null: tsCreateSession without a client text).
void agent_set_session_factory(ITessor2Session *(*factory)());

// The period of the rescan timer: kAgentRescanMs, or the milliseconds that the test seam
// VORNAK_TEST_AGENT_RESCAN_MS names (a whole number from 1000 to kAgentRescanMs; anything else is
// ignored), so that an end-to-end test sees a rescan within seconds.
int agent_rescan_ms();

// The pace at which a target whose checks keep failing is asked again: after the n-th failure in a row,
// at the 2^(n-1)-th rescan (the next one, then the 2nd, 4th, 8th ... from the failure), but never
// more rescans than fit in the check interval (checkIntervalMs; -1, "once", counts as the default
// interval) and at least the next one.
int agent_retry_rescans(int failures, int rescanMs, int checkIntervalMs);

// "target.<project>.<event>", or "target.<project>_<tag>.<event>" with a tag.
std::string agent_target_metric_name(const AgentTarget &target, const char *event);
