// A recording loader for the download set-up tests: every call becomes one text, in call order.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "updater/tsUpdaterCdn.h"

// Each override turns its arguments into text and hands it to record(), which appends under the
// mutex. A test can therefore read calls() or block in waitCalls() while another thread makes the
// calls.
class RecordingLoader final : public IUpdaterLoader
{
public:
  void addTrackers(const char *const *urls, uint32_t count) override
  {
    // One entry for each tracker, in array order, so a count of 0 records nothing.
    for (uint32_t i = 0; i < count; i++) record("tracker " + std::string(urls[i]));
  }
  void addHttpSeed(const char *url, int weight) override
  {
    // The weight comes before the address: url "x" with weight 5 gives "seed 5 x".
    record("seed " + std::to_string(weight) + " " + url);
  }
  void addHighBandSeed(const char *url) override { record("high " + std::string(url)); }
  void addLocalHttpSeed(const char *url) override { record("local " + std::string(url)); }
  void addForcedPeer(const char *host, uint16_t port) override
  {
    record("peer " + std::string(host) + ":" + std::to_string(port));
  }
  void setSpeedThresholds(uint32_t minimal, uint32_t desired) override
  {
    record("thresholds " + std::to_string(minimal) + " " + std::to_string(desired));
  }

  std::vector<std::string> calls() const
  {
    std::lock_guard<std::mutex> g(mutex_);
    return calls_;
  }
  // True once count calls have been made (within 5 seconds).
  bool waitCalls(size_t count) const
  {
    // 500 tries with 10 ms sleeps make the 5 seconds. The lock is held only inside calls(), so
    // record() can get in between tries.
    for (int i = 0; i < 500; i++)
    {
      if (calls().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

private:
  void record(std::string call)
  {
    std::lock_guard<std::mutex> g(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};
