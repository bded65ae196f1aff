// How a run of the game download job ended, as the job tells it with each end: the page's onDone gets
// it as its second argument (the page knows the numbers as the constants RUN_COMPLETED, RUN_FAILED,
// RUN_RESTARTED and RUN_STOPPED), and a background launcher's exit code follows it.
//
//   onDone(0, RUN_COMPLETED)    the game is up to date
//   onDone(4, RUN_FAILED)       the update failed
//   onDone(4, RUN_RESTARTED)    the player restarted the run or asked for a check: the next run's end follows
#pragma once

#include <cstdint>

namespace app
{
enum class RunOutcome : int32_t
{
  // The run brought the game up to date: the driver ended with 0, or reached the seeding stage.
  Completed = 0,
  // The run ended without the game up to date: an error of its own, or another exit code.
  Failed = 1,
  // The run was stopped for a restart or a check the player asked for: the job runs again, and the
  // end of that run is the job's.
  Restarted = 2,
  // The run was stopped because the launcher closes.
  Stopped = 3,
};
} // namespace app
