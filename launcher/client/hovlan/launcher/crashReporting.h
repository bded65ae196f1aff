// The launcher's crash reporting: the crash-report binder set up for the launcher (product "Hovlan",
// dumps beside the log, the sender "dumpsend" beside the executable), hang reports of the watchdog, the
// question after a crash and the restart of the launcher.
//
//   init_crash_reporting();       // start-up, right after the dated log file is opened
//   app::init(argc, argv);
//   prepare_crash_restart();      // the restart's environment, once the DMM pair is known
//   ...
//   shutdown_crash_reporting();   // end of shutdown
//
// After a crash the binder writes the dump and starts the sender, then on_crash_question asks the user
// whether to restart (in a child process: the crashed one cannot show a window) and on_crash_terminate
// restarts when asked and ends the process with exit code 1.
#pragma once

#include <atomic>
#include <string>

// The private switch that makes the launcher executable ask the crash question and nothing else (the
// question child of a crashed launcher; the argument after it is the crashed launcher's process id).
// main handles it first.
inline constexpr const char *CRASH_QUESTION_SWITCH = "--crash-question";

// Set by on_crash_question when the answer was Yes; read by on_crash_terminate. False at start.
extern std::atomic<bool> restart_requested;

// Arms crash reporting for this executable: fills the product record (ProductName "Hovlan", Version the
// executable's version) and the binder's configuration (program_crash_config with the user agent
// "HOVLAN", the client id as system id, the question and after-dump callbacks), installs the binder and
// makes on_minidump_written the engine's fatal-error hook. The calling thread is the hang thread. Also
// builds the command lines of the question child and of the restart, so that the crash path allocates
// nothing. UI thread, once, after the log file is open. A second call before shutdown does nothing.
void init_crash_reporting();

// Rebuilds the restart's environment with the DMM pair (app::child_environment(true)). UI thread, after
// app::init and before other threads start.
void prepare_crash_restart();

// Disarms it: removes the fatal-error hook and the binder's handler (the default signal actions come
// back). Safe when nothing was armed and when called twice. UI thread.
void shutdown_crash_reporting();

// Renames the product and version that later reports carry; an empty text leaves that field as it is.
// Nothing happens when crash reporting is not armed. Any thread (the binder locks its record).
void reconfigure_crash_product(const std::string &product, const std::string &version);

// The engine's fatal-error hook: asks the binder for a dump whose record holds the message, the source
// file and the line (kind 0, an error), which runs the question and ends the process. Returns true (the
// fatal path goes on) when the dump could not be requested. The call-stack text is not used.
bool on_minidump_written(const char *msg, const char *callStack, const char *file, int line);

// Asks "Exception has occurred. Application will be closed.\nWould you like to restart the
// application?" in a question child (the launcher executable with CRASH_QUESTION_SWITCH and this
// process's id), waiting for it
// at most 120 s, sets restart_requested to (answer == Yes) and returns the answer as os_message_box
// gives it (GUI_MB_BUTTON_1 Yes, GUI_MB_BUTTON_2 No, GUI_MB_CLOSED, GUI_MB_FAIL when no box was shown,
// the child could not start or did not answer in time; each of those is logged and counts as No).
// Crash path (binder's handler thread).
int on_crash_question();

// Restarts the launcher when restart_requested, flushes the engine log files and ends the process with
// exit code 1 at once (no exit handlers). Crash path.
[[noreturn]] void on_crash_terminate();

// Starts the launcher again: the executable with the only argument "--no-check", in the current folder,
// with the environment prepared by prepare_crash_restart, in a session of its own so that it outlives
// this process. Logs "Trying to run new launcher instance...", then "Executing: %s" with the command
// line and "New launcher instance was launched", or "Could not get executable filename" / "Couldn't run
// \"%s\", error %d " and returns false. Crash path.
bool run_new_launcher_instance();

// The question child's whole work: shows the question box and returns its answer as the process's exit
// status (GUI_MB_BUTTON_1 Yes, GUI_MB_BUTTON_2 No, 0 closed, 255 when no box could be shown). The
// question belongs to the crashed launcher, the process whose id the text asker holds, which must be
// this process's parent: once it has gone (ended otherwise, killed while the box is up) nobody would
// act on the answer, so the box closes, or is not shown, and the answer is 0 ("The crashed launcher
// %d has gone: its question closes"). A Yes cannot restart a launcher that was killed meanwhile: the
// restart's environment is the crashed launcher's own, and a killed launcher was meant to end.
int crash_question_main(const char *asker);
