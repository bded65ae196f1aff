// Test helper: a watchdog tick source driven by the test, so that a test decides when the watchdog's
// seconds pass.
//
//   FakeTicks ticks;
//   TsWatchdog dog(20, &ticks);
//   dog.start();
//   ticks.tick();        // one second has passed, and the watchdog has counted it
#pragma once

#include "tessor2/base/TsWatchdog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// Ticks on demand. tick() hands one tick to the watchdog and returns once the watchdog has dealt with
// it and waits for the next one; open() lets every later wait pass at once.
class FakeTicks : public TsWatchdog::TickSource
{
public:
  bool waitTick() override
  {
    std::unique_lock<std::mutex> l(m_);
    waiting_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return open_ || given_ > taken_; });
    waiting_ = false;
    taken_++;
    return true;
  }
  // Gives a tick the watchdog is expected to come back from; false when it does not (it ended).
  bool tick()
  {
    std::unique_lock<std::mutex> l(m_);
    if (!cv_.wait_for(l, kBound, [&] { return waiting_; })) return false;
    given_++;
    cv_.notify_all();
    return cv_.wait_for(l, kBound, [&] { return taken_ == given_ && waiting_; });
  }
  // Gives a tick after which the watchdog is expected to end.
  void lastTick()
  {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return waiting_; });
    given_++;
    cv_.notify_all();
  }
  void open()
  {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }

private:
  // Only a broken watchdog makes a wait last this long.
  static constexpr std::chrono::seconds kBound{10};
  std::mutex m_;
  std::condition_variable cv_;
  bool waiting_ = false, open_ = false;
  unsigned given_ = 0, taken_ = 0;
};
