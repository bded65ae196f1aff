// Test seams of the download job.
#pragma once

#include <functional>

namespace app
{
// Called on the job thread right after it has decided whether to run again (restart true) or to end,
// outside every lock of the job. Empty: none. Set while no job runs.
void set_updater_decision_hook(std::function<void(bool restart)> hook);

// Waits up to ms milliseconds until no job thread runs; true when none does.
bool wait_updater_job_ended(int ms);
} // namespace app
