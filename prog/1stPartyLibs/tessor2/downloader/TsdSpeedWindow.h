// TsdSpeedWindow: the last N one-second samples of a download's rates, peer-to-peer and HTTP, in
// bytes per second, newest first. The torrent plug-ins average them over a minute to steer HTTP seeds
// and to report speeds.
//
//   TsdSpeedWindow window(60);
//   window.push(p2pRate, httpRate);          // once a second; the oldest sample falls out when full
//   TsdSpeedSample avg = window.average();   // only meaningful on a non-empty window
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

struct TsdSpeedSample
{
  uint32_t p2p = 0;
  uint32_t http = 0;

  bool operator==(const TsdSpeedSample &) const = default;
};

class TsdSpeedWindow
{
public:
  // A window of at least one sample.
  explicit TsdSpeedWindow(size_t capacity);

  // Inserts the sample as the newest; drops the oldest first when the window is full.
  void push(uint32_t p2p, uint32_t http);

  // Per-source averages, rounded down; (0, 0) when empty. The sums are 64-bit: sixty samples of a fast
  // download overflow 32 bits.
  TsdSpeedSample average() const;
  // The sample with the largest HTTP rate, the newest among equals; (0, 0) when empty.
  TsdSpeedSample maxByHttp() const { return maxBy(&TsdSpeedSample::http); }
  // The sample with the largest peer-to-peer rate, the newest among equals; (0, 0) when empty.
  TsdSpeedSample maxByP2p() const { return maxBy(&TsdSpeedSample::p2p); }

  size_t size() const { return samples_.size(); }
  bool empty() const { return samples_.empty(); }
  bool full() const { return samples_.size() == capacity_; }

private:
  TsdSpeedSample maxBy(uint32_t TsdSpeedSample::*rate) const;

  size_t capacity_;
  std::deque<TsdSpeedSample> samples_; // newest first
};

// A rate that may exceed 32 bits (a sum over connections), clamped to what a sample holds.
inline uint32_t tsdClampRate(uint64_t rate)
{
  return rate > UINT32_MAX ? UINT32_MAX : uint32_t(rate);
}
