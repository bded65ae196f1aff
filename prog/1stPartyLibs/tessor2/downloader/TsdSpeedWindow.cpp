/*
 * Keeps samples in a deque with the newest at the front, so eviction takes the back and every walk
 * runs from newest to oldest.
 */
#include "tessor2/downloader/TsdSpeedWindow.h"

TsdSpeedWindow::TsdSpeedWindow(size_t capacity) : capacity_(capacity ? capacity : 1) {}

void TsdSpeedWindow::push(uint32_t p2p, uint32_t http)
{
  // Evicting before the insert keeps the size from passing capacity_, which full() tests by
  // equality.
  if (samples_.size() == capacity_) samples_.pop_back();
  samples_.push_front({p2p, http});
}

TsdSpeedSample TsdSpeedWindow::average() const
{
  if (samples_.empty()) return {};
  uint64_t p2p = 0;
  uint64_t http = 0;
  for (const TsdSpeedSample &s : samples_)
  {
    p2p += s.p2p;
    http += s.http;
  }
  return {uint32_t(p2p / samples_.size()), uint32_t(http / samples_.size())};
}

TsdSpeedSample TsdSpeedWindow::maxBy(uint32_t TsdSpeedSample::*rate) const
{
  TsdSpeedSample best;
  bool found = false;
  // Newest first: only a strictly larger older sample replaces the one found.
  for (const TsdSpeedSample &s : samples_)
    if (!found || s.*rate > best.*rate)
    {
      best = s;
      found = true;
    }
  return best;
}
