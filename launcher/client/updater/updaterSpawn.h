// Starting a fresh instance of a program, for the driver's restart and for programs that restart
// themselves after a job.
#pragma once

#include <string>

namespace updater_internal
{
// Starts the program at path with only its own path as argument and the current environment, with
// every signal unblocked and at its default action; the new process is not waited for. False, with
// "Couldn't start %s, error %d", when it cannot be started.
bool startProgram(const std::string &path);

// tsUpdaterRestartSelf without a hook: startProgram, then the process ends with exit code 0 through
// the normal exit; returns only when the program could not be started.
void restartProgram(const std::string &path);
} // namespace updater_internal
