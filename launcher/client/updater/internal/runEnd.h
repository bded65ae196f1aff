// How a run of the driver ends: which of its error reports reach the caller, and its exit code. Both
// are decided here and nowhere else.
//
// A stop (the launcher closing or restarting the job, Ctrl+C or SIGTERM of the updater command) aborts
// the requests and actions under way, and each of them then fails: the manifest download, the version
// check, the CDN configuration request. Such a failure is the stop itself, not an error of the run: it
// is logged and not reported. An error reported before the stop was asked for stays the run's error
// (the launcher asks for the stop at the first error it is told).
//
//   updater_internal::beginRun();                       // tsUpdaterRun, as a run starts
//   if (updater_internal::reportError(UPDATER_ERROR_HTTP, reason, line)) ...   // every error report
//   return updater_internal::sequenceExitCode(updater->run());
#pragma once

#include <string>

namespace updater_internal
{
// Forgets what the previous run reported. Called as a run starts, after its stop is reset.
void beginRun();

// The one way the driver reports an error. Unless a stop of the run was asked for before it, prints
// the console line (when not empty; through tsUpdaterPrintLine), reports the error to the report
// target and answers true. After a stop request it logs the error as the stop's side effect and
// answers false: nothing reaches the console or the caller. Any thread.
bool reportError(int error, const char *detail, const std::string &consoleLine = std::string());

// Whether an error of the run has been reported (not counting those a stop caused).
bool errorReported();

// The exit code of a run whose sequence has ended: 0 when it succeeded, else 4, logged as "Couldn't
// complete all necessary updater actions". A stop during the sequence ends it with 4 as well, whatever
// step it stopped (3 is a stop seen before the sequence began): callers tell a stop they asked for
// from a failure themselves, and the exit code says only that the job was not done.
int sequenceExitCode(bool succeeded);
} // namespace updater_internal
