// The one FIFO through which every thread hands page-function calls (and handle releases) to the UI
// thread. Only this queue carries data between the threads; the UI thread learns that it holds
// something from a descriptor that turns readable, which it can watch in its main loop.
#pragma once

#include "hovlan/pageHost/PageHost.h"

#include "vnfs/uniqueFd.h"

#include <deque>
#include <mutex>
#include <vector>

struct PageCall
{
  enum class Kind
  {
    Invoke,  // call the function with args
    Release, // let the page drop the function
  };
  Kind kind = Kind::Invoke;
  ScriptFunctionRef function;
  ScriptArgs args;
};

class PageCallQueue
{
public:
  PageCallQueue();
  PageCallQueue(const PageCallQueue &) = delete;
  PageCallQueue &operator=(const PageCallQueue &) = delete;

  // Appends a call. Any thread; never blocks beyond the queue's lock.
  void push(PageCall call);

  // Takes every queued call, oldest first, and clears the descriptor's readiness.
  std::vector<PageCall> takeAll();

  // Readable while calls may be queued (an eventfd).
  int readyFd() const { return ready_.get(); }

  // Waits up to timeoutMs for the descriptor to turn readable; true when it did.
  bool waitReady(int timeoutMs) const;

private:
  std::mutex mutex_;
  std::deque<PageCall> calls_;
  vnfs::UniqueFd ready_;
};
