// Inside the launcher's crash reporting: the command lines built in advance for the crash path, and
// test seams.
#pragma once

#include <string>

namespace crash_detail
{
// Builds the question child's and the restart's argument vectors for the executable at exePath (empty:
// unknown; then neither can start) and the restart's environment from this process's environment. UI
// thread.
void prepare_crash_commands(const std::string &exePath);

// init_crash_reporting for an executable at exePath (the sender is looked for beside it). Tests arm the
// launcher's reporting for a stand-in executable with it.
void init_crash_reporting_for(const std::string &exePath);

// How long on_crash_question waits for the question child (120 s; tests shorten it).
extern int question_wait_ms;
} // namespace crash_detail
