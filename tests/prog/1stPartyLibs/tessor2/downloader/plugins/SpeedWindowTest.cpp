/*
 * Checks the fixed-size window of per-second speed pairs, peer-to-peer rate first and HTTP rate
 * second, through its averages, maxima and eviction, and the two helpers that clamp a rate to 32
 * bits and print it.
 */
#include "tessor2/downloader/TsdPeerBalancer.h"
#include "tessor2/downloader/TsdSpeedWindow.h"

#include <gtest/gtest.h>

TEST(TsdSpeedWindowTest, keepsTheNewestSamplesUpToItsCapacity)
{
  TsdSpeedWindow window(3);
  EXPECT_TRUE(window.empty());
  EXPECT_EQ(window.average(), (TsdSpeedSample{0, 0}));
  EXPECT_EQ(window.maxByHttp(), (TsdSpeedSample{0, 0}));
  EXPECT_EQ(window.maxByP2p(), (TsdSpeedSample{0, 0}));
  for (uint32_t v : {1000u, 10u, 20u, 30u}) window.push(v, v * 2);
  EXPECT_TRUE(window.full());
  EXPECT_EQ(window.size(), 3u);
  // The first sample (1000) has fallen out.
  EXPECT_EQ(window.average(), (TsdSpeedSample{20, 40}));
  EXPECT_EQ(window.maxByP2p(), (TsdSpeedSample{30, 60}));
}

TEST(TsdSpeedWindowTest, averagesFastDownloadsWithoutWrapping)
{
  // Sixty seconds at 100 MB/s sum to 6.3e9, beyond 32 bits.
  TsdSpeedWindow window(60);
  for (int i = 0; i < 60; ++i) window.push(100u << 20, 4000000000u);
  EXPECT_EQ(window.average(), (TsdSpeedSample{100u << 20, 4000000000u}));
  // Too large a rate saturates: plain truncation of 5 * 2^32 to 32 bits would give 0.
  EXPECT_EQ(tsdClampRate(uint64_t(5) << 32), UINT32_MAX);
  EXPECT_EQ(tsdClampRate(123), 123u);
}

TEST(TsdSpeedWindowTest, maximaPreferTheNewestAmongEquals)
{
  TsdSpeedWindow window(10);
  window.push(5, 100); // oldest
  window.push(7, 100);
  window.push(50, 1);
  window.push(50, 2); // newest
  // Both samples with 100 in the second field tie, and the one pushed later, 7, wins over 5.
  EXPECT_EQ(window.maxByHttp(), (TsdSpeedSample{7, 100}));
  EXPECT_EQ(window.maxByP2p(), (TsdSpeedSample{50, 2}));
}

TEST(TsdSpeedWindowTest, formatSpeedPicksTheLargestUnitAboveOneHalf)
{
  using PB = TsdProject::Download::PeerBalancer;
  // The unit changes just past half of the next one, so 1000 is already printed as 1000 / 1024 =
  // 0.98, rounded to 1.0KB/sec. Only zero has a space before its unit.
  const std::pair<uint64_t, const char *> cases[] = {
      {0, "0 B/sec"},
      {1, "1B/sec"},
      {512, "512B/sec"}, // exactly half a KB is not more than half
      {513, "0.5KB/sec"},
      {1536, "1.5KB/sec"},
      {1000, "1.0KB/sec"},
      {(1u << 19) + 1, "0.5MB/sec"},
      {3u << 20, "3.0MB/sec"},
      {(1ull << 29) + 1, "0.5GB/sec"},
      {5ull << 30, "5.0GB/sec"},
  };
  for (const auto &[rate, text] : cases) EXPECT_EQ(PB::formatSpeed(rate), text) << rate;
}
