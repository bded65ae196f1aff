// TsCriticalSection: a re-entrant lock (the owning thread may enter it again).
#pragma once

#include <mutex>

class TsCriticalSection
{
public:
  TsCriticalSection() = default;
  TsCriticalSection(const TsCriticalSection &) = delete;
  TsCriticalSection &operator=(const TsCriticalSection &) = delete;

  // Blocks until the lock is owned by the calling thread (immediately when it already is).
  void enter() { mutex_.lock(); }
  // Releases one enter() of the calling thread.
  void leave() { mutex_.unlock(); }

  // BasicLockable, so std::lock_guard<TsCriticalSection> works.
  void lock() { enter(); }
  void unlock() { leave(); }

private:
  std::recursive_mutex mutex_;
};
