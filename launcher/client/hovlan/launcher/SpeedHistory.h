// SpeedHistory: the download-rate samples the launcher averages for the page's speed figures.
//
//   app::SpeedHistory samples;
//   samples.add(status.p2pRate, status.httpRate);
//   int p2p = samples.average(app::SpeedHistory::Field::P2p, 0);   // over every sample held
//   samples.clear();
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace app
{
class SpeedHistory
{
public:
  // The most samples held; adding one more first drops the oldest.
  static constexpr size_t kLimit = 43200;

  // One sample: download rates in bytes per second.
  struct Sample
  {
    int32_t p2p = 0;  // from BitTorrent peers
    int32_t http = 0; // from HTTP seeds
  };
  enum class Field
  {
    P2p,
    Http,
  };

  // Adds a sample as the newest.
  void add(int32_t p2p, int32_t http);

  // The average of the field over the newest n samples (over all of them when n is below 1 or above
  // the count), truncated toward zero; 0 when there is none. The sum is taken in 64 bits, so no
  // number of samples can overflow it.
  int32_t average(Field field, int n) const;

  void clear() { samples_.clear(); }
  size_t size() const { return samples_.size(); }
  // Sample i, 0 being the newest.
  const Sample &at(size_t i) const { return samples_[i]; }

private:
  std::deque<Sample> samples_; // newest first
};
} // namespace app
