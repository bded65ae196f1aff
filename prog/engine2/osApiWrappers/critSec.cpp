#include "engine2/osApiWrappers/critSec.h"

#include <chrono>
#include <cstring>

constinit crit_sec_profile_fn crit_sec_profile_hook = nullptr;

void create_critical_section(OSCriticalSection *cs, const char *)
{
  // Windows critical sections are re-entrant; a recursive mutex gives the same semantics. There is no
  // spin count to set: glibc mutexes spin briefly on their own.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

void destroy_critical_section(OSCriticalSection *cs)
{
  if (!cs) return;
  pthread_mutex_destroy(&cs->mutex);
  memset((void *)cs, 0, sizeof(*cs));
}

void enter_critical_section(OSCriticalSection *cs, const char *name)
{
  crit_sec_profile_fn hook = crit_sec_profile_hook;
  if (!hook)
  {
    pthread_mutex_lock(&cs->mutex);
    return;
  }
  auto t0 = std::chrono::steady_clock::now();
  pthread_mutex_lock(&cs->mutex);
  auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  hook(name, 0, (int64_t)waited.count());
}

bool try_enter_critical_section(OSCriticalSection *cs)
{
  return pthread_mutex_trylock(&cs->mutex) == 0;
}

void leave_critical_section(OSCriticalSection *cs)
{
  pthread_mutex_unlock(&cs->mutex);
}
