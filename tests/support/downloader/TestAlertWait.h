// Waiting in a test for an alert of the downloader's session, read from a torrent's alert queue.
//
//   ASSERT_TRUE(testWaitForAlert(*queue, 20000, [](const TsdAlert &a) { return a.is<lt::torrent_removed_alert>(); }));
#pragma once

#include "tessor2/downloader/TsdAlertDispatcher.h"

#include <chrono>
#include <vector>

// Reads the queue until an alert satisfies the condition, for at most ms milliseconds; every alert
// read is appended to seen when it is given. False when none did in time.
template <class Condition>
bool testWaitForAlert(TsdAlertQueue &queue, int ms, Condition condition, std::vector<TsdAlert> *seen = nullptr)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;)
  {
    TsdAlert alert;
    while (queue.pop(alert))
    {
      const bool found = condition(alert);
      if (seen) seen->push_back(std::move(alert));
      if (found) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    queue.readyEvent().wait(int(std::min<long long>(left.count(), 50)));
  }
}
