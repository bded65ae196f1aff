// What the self-updater does when it fails hard: the engine's fatal-error hook, the end after a crash or
// a hang, crash-report set-up, and the message boxes it shows on the way.
#pragma once

namespace pravel
{
// The engine's fatal hook: counter "fatal"; unless in background mode the box (message, "Fatal error on
// startup", error icon) with the watchdog paused; statistics shut down; the fatal dump; the watchdog
// stopped. True: the engine then ends the process with code 1. pravel.failed is not written.
bool on_fatal_error(const char *msg, const char *call_stack, const char *file, int line);

// After a crash has been reported (or a hang detected): writes pravel.failed (logging "Could not notify
// gui app about failure" when that fails), flushes the log files and ends the process with code 1. The
// crash reporter's after-dump callback, except for the dump of a fatal error.
[[noreturn]] void on_crash();

// The watchdog's failure callback: the main thread has not pinged it within the limit. With crash
// reporting on, a breakpoint is raised, which is reported as a hang of the main thread; then on_crash.
void on_watchdog_hang();

// Crash reporting (call on the main thread before other threads start, after the log is open): product
// "Pravel" with the program's version and arguments (one-time token values left out), dumps into the log
// folder with the log file attached, the sender "dumpsend" beside the executable, the submit address of
// the deployment, breakpoints reported as hangs of the main thread. Off (logged) without a log folder.
void init_crash_reporting();
void shutdown_crash_reporting();
// Asks the crash reporter for a dump describing a fatal error (nothing when crash reporting is off).
void write_fatal_dump(const char *file, int line, const char *msg);

// Shows a box with the watchdog paused; the box's result.
int show_message_box(const char *text, const char *caption, int flags);

// With -notify_user_about_failure and not in background mode: the box "Launcher self update failed."
// ("Warning", warning icon).
void notify_user_about_failure();
} // namespace pravel
