// The game updater driver's entry: one call runs a whole update job described by an argument vector
// and updater.blk, reports to an IUpdaterCallback and returns an exit code.
//
//   MyCallback cb;                                  // an IUpdaterCallback
//   std::vector<char *> args = {...};               // args[0] is a program name
//   int code = tsUpdaterMain(args.data(), int(args.size()), &cb);
//   ...  // from another thread: tsUpdaterStop();
//
// Exit codes: 0 the job succeeded or the usage text was printed; 1 the options could not be read
// (reported as UPDATER_ERROR_CONFIG); 2 the job's objects could not be set up; 3 a stop came before
// the update sequence began (also while the job waited for another job on its game folder); 4 the job
// did not succeed, a stop during the sequence included. What a stop brings about (a request it aborts
// fails) is the stop, never an error report (internal/runEnd.h).
//
// The options, the stop request and the report target are process-wide: one job at a time per
// process; the caller serialises runs. Across processes, one job at a time per game folder: a job
// whose folder another job works on says so and waits for it.
#pragma once

#include "updater/IUpdaterCallback.h"

enum TsUpdaterExitCode : int
{
  TS_UPDATER_OK = 0,
  TS_UPDATER_CONFIG_FAILED = 1,
  TS_UPDATER_INIT_FAILED = 2,
  TS_UPDATER_TERMINATED = 3,
  TS_UPDATER_FAILED = 4,
};

// Runs one job on the calling thread and returns its exit code. A job that finds, once it has
// brought the game's files in line with the installed manifest (with clear on), that a newer version
// was published meanwhile starts over in the same call with the same options, up to three times, and
// returns when the run that starts over has ended, with its exit code. While it runs, every library log
// line of the process goes to callback->onLog (a line that is exactly "\n" excepted) and every
// report to callback; afterwards the previous log sink is back and the library log's add-newline
// flag is off. Returns only once no report to callback is running any more, so the caller may
// free it then. A null callback runs the job without reports.
int tsUpdaterMain(char **argv, int argc, IUpdaterCallback *callback);

// The job itself, without setting the report target or putting the log sink back (tsUpdaterMain
// does both around it).
int tsUpdaterRun(char **argv, int argc);

// Asks the running job to stop, from any thread at any time, and stops every request of the
// library's HTTP client, returning when they have ended; called on an HTTP request's own thread
// (from a report of it), it does not wait for that request. A second request while the first one
// lasts logs "Recurring stop signal received, ignored". A request made while no job runs is
// forgotten when the next one starts.
void tsUpdaterStop();

// The library log sink installed while a job runs: a line that is exactly "\n" is dropped, any
// other goes to the report target's onLog.
void tsUpdaterLogSink(const char *line);

// Console and log output of the driver (printf formats). tsUpdaterPrintLine: a non-empty format
// goes to the library log and to the console; then "\n" goes to the console in every case (a null
// format does nothing at all). tsUpdaterPrint: a non-empty format goes to both, without a line
// break. tsUpdaterPrintFlush: tsUpdaterPrint, then standard output is flushed.
void tsUpdaterPrintLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void tsUpdaterPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
void tsUpdaterPrintFlush(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Text for the console alone (the library log has it already, or it only ends a console line).
void tsUpdaterConsole(const char *text);

// The console is standard output unless a hook is installed: the hook then gets every console text
// of the driver, as written (a line's parts may come in several calls; "\n" ends a line), from any
// thread of the job. A program that draws its own progress display on the terminal installs one, so
// that the driver's lines and its display do not run into each other. Null puts standard output
// back.
using TsUpdaterConsoleHook = void (*)(const char *text);
void tsUpdaterSetConsoleHook(TsUpdaterConsoleHook hook);
