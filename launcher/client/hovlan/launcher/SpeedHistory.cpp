/*
 * Keeps download-rate samples newest first, dropping the oldest at the limit, and averages one
 * rate over them.
 */
#include "hovlan/launcher/SpeedHistory.h"

namespace app
{
void SpeedHistory::add(int32_t p2p, int32_t http)
{
  if (samples_.size() >= kLimit) samples_.pop_back();
  samples_.push_front(Sample{p2p, http});
}

int32_t SpeedHistory::average(Field field, int n) const
{
  if (samples_.empty()) return 0;
  // With 3 samples held, n = 2 takes two, n = 0 or 5 all three.
  const size_t count = n < 1 || size_t(n) > samples_.size() ? samples_.size() : size_t(n);
  int64_t sum = 0;
  for (size_t i = 0; i < count; i++) sum += field == Field::P2p ? samples_[i].p2p : samples_[i].http;
  // The average of 32-bit values fits in 32 bits.
  return int32_t(sum / int64_t(count));
}
} // namespace app
