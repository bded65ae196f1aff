/*
 * Creates the process-wide state on first use, with a real clock and sleep, and steers its
 * watchdog if there is one.
 */
#include "pravel/programState.h"

#include "tessor2/base/tsThread.h"

#include <chrono>

namespace pravel
{
namespace
{
ProgramState *current = nullptr;

void sleep_ms(int ms)
{
  tsSleep(ms);
}
} // namespace

int64_t monotonic_ms()
{
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ProgramState &state()
{
  // Takes no lock: pravel_main makes the first call before it starts the watchdog or the job.
  if (!current) reset_state();
  return *current;
}

void reset_state()
{
  // The previous state is dropped only in tests, between runs that ended their threads.
  delete current;
  current = new ProgramState;
  current->nowMs = &monotonic_ms;
  current->sleepMs = &sleep_ms;
}

void ping_watchdog()
{
  if (TsWatchdog *dog = state().watchdog.get()) dog->ticks = 0;
}

void pause_watchdog()
{
  if (TsWatchdog *dog = state().watchdog.get()) dog->enabled = false;
}

void resume_watchdog()
{
  if (TsWatchdog *dog = state().watchdog.get())
  {
    // Zeroed before counting resumes, so ticks from before the pause don't use up the limit.
    dog->ticks = 0;
    dog->enabled = true;
  }
}
} // namespace pravel
