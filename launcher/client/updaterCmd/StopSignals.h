// StopSignals: turns SIGINT and SIGTERM into a call of a stop function on a thread of its own.
//
// The signals are blocked in the constructing thread and so in every thread it starts afterwards;
// construct it first thing in main, before any other thread exists. They are read from a signalfd,
// so nothing runs inside a signal handler and the stop function may block.
//
//   StopSignals signals(&tsUpdaterStop);
//   int code = tsUpdaterMain(...);
//   signals.close();
#pragma once

#include <signal.h>
#include <thread>

class StopSignals
{
public:
  using StopFunction = void (*)();

  // Blocks the signals and starts the waiting thread. When that fails (logged), the signals keep
  // their previous handling.
  explicit StopSignals(StopFunction stop);
  // close().
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  // Ends the waiting thread (after a stop call it is making) and unblocks the signals in the calling
  // thread. Signals that arrived meanwhile are taken and dropped. Safe to call twice.
  void close();

private:
  void wait();

  StopFunction stop_;
  sigset_t signals_;
  sigset_t previousMask_;
  bool masked_ = false;
  int signalFd_ = -1;
  int quitFd_ = -1;
  std::thread thread_;
};
