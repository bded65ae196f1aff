/*
 * Holds the thread helpers behind TaThread and its list: waiting, a spin lock, the process-wide
 * floating-point exception mode and a guard around thread bodies. The mode is one shared flag, but
 * it takes effect per thread, when that thread calls apply_fp_exceptions_mode.
 */
#include "engine2/osApiWrappers/threadUtil.h"

#include "engine2/kernel/debug.h"

#include <chrono>
#include <exception>
#include <fenv.h>
#include <sched.h>
#include <thread>

namespace
{
std::atomic<bool> fp_exceptions{false};
} // namespace

void sleep_msec(int ms)
{
  if (ms <= 0)
    sched_yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void cpu_pause()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void spin_lock_enter(std::atomic<int> &lock)
{
  for (;;)
  {
    // Reset on every round, because a failed exchange writes the value it saw into expected.
    int expected = 0;
    if (lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
    while (lock.load(std::memory_order_relaxed) != 0) cpu_pause();
  }
}

void spin_lock_leave(std::atomic<int> &lock)
{
  lock.store(0, std::memory_order_release);
}

void set_fp_exceptions(bool on)
{
  // Stored before the call, which reads the flag.
  fp_exceptions = on;
  apply_fp_exceptions_mode();
}

bool get_fp_exceptions()
{
  return fp_exceptions;
}

void apply_fp_exceptions_mode()
{
  // Old flags are cleared before unmasking, so that an earlier operation cannot raise a trap
  // later.
  feclearexcept(FE_ALL_EXCEPT);
  if (fp_exceptions)
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  else
    fedisableexcept(FE_ALL_EXCEPT);
}

bool run_thread_body(const char *threadName, void (*body)(void *), void *arg)
{
  try
  {
    body(arg);
    return true;
  }
  catch (const std::exception &e)
  {
    logerr("%s ended by an exception: %s", threadName, e.what());
  }
  catch (...)
  {
    logerr("%s ended by an exception: %s", threadName, "unknown");
  }
  return false;
}
