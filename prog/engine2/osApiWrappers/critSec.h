// Engine critical sections: re-entrant locks (a recursive mutex), with an optional hook that is told how
// long each entry waited.
#pragma once

#include <cstdint>
#include <pthread.h>

struct OSCriticalSection
{
  pthread_mutex_t mutex;
};

// Static initialiser of a ready-to-use section, for sections that must work before static constructors:
//   OSCriticalSection cs = OS_CRITICAL_SECTION_INITIALIZER;
#define OS_CRITICAL_SECTION_INITIALIZER                                                                      \
  {                                                                                                          \
    PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP                                                                   \
  }

// Initialises a section. The name is only for the caller's readability; it is not stored.
void create_critical_section(OSCriticalSection *cs, const char *name = nullptr);
// Destroys a section and zeroes its storage; null is accepted.
void destroy_critical_section(OSCriticalSection *cs);
// Enters a section (re-entrant on the same thread). When the profiling hook is set the wait is timed
// and reported with the given name after entering.
void enter_critical_section(OSCriticalSection *cs, const char *name = nullptr);
// Enters without waiting; false when another thread holds the section.
bool try_enter_critical_section(OSCriticalSection *cs);
void leave_critical_section(OSCriticalSection *cs);

// Lock-profiling hook: (section name, 0, microseconds waited). Null by default.
using crit_sec_profile_fn = void (*)(const char *name, int zero, int64_t usec_waited);
extern crit_sec_profile_fn crit_sec_profile_hook;

// Holds an entered section for its scope; holding none (null) does nothing.
class ScopedCriticalSection
{
public:
  explicit ScopedCriticalSection(OSCriticalSection *section, const char *name = nullptr) : cs(section)
  {
    if (cs) enter_critical_section(cs, name);
  }
  explicit ScopedCriticalSection(OSCriticalSection &section, const char *name = nullptr)
      : ScopedCriticalSection(&section, name)
  {
  }
  ~ScopedCriticalSection()
  {
    if (cs) leave_critical_section(cs);
  }
  ScopedCriticalSection(const ScopedCriticalSection &) = delete;
  ScopedCriticalSection &operator=(const ScopedCriticalSection &) = delete;

private:
  OSCriticalSection *cs;
};
