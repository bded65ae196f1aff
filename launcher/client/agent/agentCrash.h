// Crash reports of the agent through the crash-report binder.
#pragma once

// Product "VornakVnAgent", version "1.0.20"; reports to the deployment's crash_submit_url with the user
// agent "VA" through the sender "dumpsend" beside the executable; dumps into the log folder with the log
// file attached; breakpoints reported as hangs of the calling (main) thread. After a dump: agent_on_crash.
// Off (logged) without a log folder.
void agent_init_crash_reporting();
// Flushes the log files and ends the process with exit code 1.
[[noreturn]] void agent_on_crash();
// Removes the binder's handlers again (nothing when crash reporting is off).
void shutdown_crash_reporting();
