// How a run of the driver ends: which of its error reports reach the caller, and its exit code. Both
// are decided here and nowhere else.
//
// A stop (the launcher closing or restarting the job, Ctrl+C or SIGTERM of the updater command) aborts
// the requests and actions under way, and each of them then fails: the manifest download, the version
// check, the CDN configuration request. Such a failure is the stop itself, not an error of the run: it
// is logged and not reported, and the run ends as a stopped one. An error reported before the stop was
// asked for stays the run's error (the launcher asks for the stop at the first error it is told).
//
//   updater_internal::beginRun();                       // tsUpdaterRun, as a run starts
//   if (updater_internal::reportError(UPDATER_ERROR_HTTP, reason, line)) ...   // every error report
//   return updater_internal::sequenceExitCode(updater->run());
#pragma once

#include <string>

namespace updater_internal
{
// Forgets what the previous run reported and did. Called as a run starts, after its stop is reset.
void beginRun();

// The one way the driver reports an error. Unless a stop of the run was asked for before it, prints
// the console line (when not empty; through tsUpdaterPrintLine), reports the error to the report
// target and answers true. After a stop request it logs the error as the stop's side effect and
// answers false: nothing reaches the console or the caller. Any thread.
bool reportError(int error, const char *detail, const std::string &consoleLine = std::string());

// Whether an error of the run has been reported (not counting those a stop caused).
bool errorReported();

// Notes that the run began to check or change the game's files: a project action was started.
void noteWorkBegan();

// The exit code of a run whose sequence has ended: 0 when it succeeded; 3 when it was stopped before
// it began its work on the game's files and reported no error of its own (it changed nothing, as a
// run stopped before its sequence); 4 otherwise. Logs "Terminated" or "Couldn't complete all
// necessary updater actions" for 3 and 4.
int sequenceExitCode(bool succeeded);
} // namespace updater_internal
