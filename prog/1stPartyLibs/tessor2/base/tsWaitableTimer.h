// TsWaitableTimer: a periodic auto-reset timer. Each firing releases one wait; firings that nobody
// waited for collapse into one.
//
//   TsWaitableTimer tick;
//   tick.start(1000);
//   while (tick.wait(-1)) { ...once a second... }
#pragma once

#include "vnfs/uniqueFd.h"

class TsWaitableTimer
{
public:
  TsWaitableTimer() = default;
  ~TsWaitableTimer();
  TsWaitableTimer(const TsWaitableTimer &) = delete;
  TsWaitableTimer &operator=(const TsWaitableTimer &) = delete;

  // (Re)arms the timer: first firing one period from now, then every period. The first call
  // creates the timer; later calls reuse it with the new period. A period of 0 fires once, at
  // once. False when the timer cannot be created or set (a negative period).
  bool start(int periodMs);

  // True when the timer fired within ms milliseconds (-1: no limit); consumes the firing. False
  // at once when the timer was never started or is closed.
  bool wait(int ms);

  // wait(0).
  bool isSignalled() { return wait(0); }

  // Releases the timer; start() creates a new one.
  void close();

  int period() const { return period_; }

private:
  int period_ = 0;
  vnfs::UniqueFd fd_; // timerfd
};
