// The self-updater's process-wide state: one object, owned by the main thread; the job thread reads the
// values the main thread fixed before the job started and writes only the restart flag and the
// launcher process handle.
#pragma once

#include "pravel/pravelJob.h"
#include "pravel/processHandle.h"

#include "tessor2/base/tsInstanceLock.h"
#include "tessor2/base/TsWatchdog.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pravel
{
// The program's version: logged, sent as a counter, and reported with events and crashes.
inline constexpr const char *PRAVEL_VERSION = "1.0.0.25";
// Platform key of the counters and events.
inline constexpr const char *PRAVEL_PLATFORM = "linux";

struct ProgramState
{
  // The program's arguments without its own file name.
  std::vector<std::string> tokens;
  // Full path of the running executable, read once at start-up (the file may be replaced later).
  std::string exePath;
  // Folder of the executable; the launcher lives here.
  std::string launcherFolder;
  // Launcher executable, relative to the launcher folder; empty when unknown.
  std::string execPath;
  std::string appId;
  std::string localVersion;
  // launcherFolder + "package.blk".
  std::string packageBlkPath;
  bool postInstall = false;
  bool background = false;
  // DMM credentials handed on to the launcher.
  std::string viewerId;
  std::string oneTimeToken;
  // Restart the launcher after a successful update; cleared only by the updating job.
  std::atomic<bool> restart{true};
  // Set by the updating job once the launcher has been asked to quit and waited for: from then on a
  // failure leaves the player without a launcher unless this program starts it again.
  std::atomic<bool> guiAppQuit{false};
  // pravel.failed has been written in this run.
  bool failureNotified = false;
  // The launcher (or the post-install instance) started or waited for; set on the job thread, closed
  // by the main thread once the job has stopped.
  ProcessHandle launcherProcess;
  // The one worker job, or null.
  std::unique_ptr<Job> job;
  // Set when the job did not stop in time: it still runs, so nothing it can reach may be freed.
  bool jobAbandoned = false;
  // Hang watchdog of the main thread (20 s), or null.
  std::unique_ptr<TsWatchdog> watchdog;
  // Marks this running instance (see is_another_instance_running).
  InstanceLock instanceLock;
  // Start of the run, in nowMs() milliseconds.
  int64_t startTimeMs = 0;

  // Seams for tests: the job factory, the clock and the sleep of the status loop, the watchdog's tick
  // source (null: one tick per second), and the longest wait for a failure's event-log post.
  JobFactory makeJob = &make_job;
  int64_t (*nowMs)() = nullptr;
  void (*sleepMs)(int ms) = nullptr;
  TsWatchdog::TickSource *watchdogTicks = nullptr;
  int eventLogWaitMs = 6000;
};

// The state of this process. It is never destroyed, so a thread that outlives main() cannot reach
// freed memory through it.
ProgramState &state();

// Replaces the state with a fresh one (tests).
void reset_state();

// Milliseconds of a monotonic clock.
int64_t monotonic_ms();

// Resets the watchdog's counter (when there is a watchdog).
void ping_watchdog();
// Stops and resumes counting (around modal boxes).
void pause_watchdog();
void resume_watchdog();
} // namespace pravel
