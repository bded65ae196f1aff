// The report of a download that gets no new data: when it comes and what it says.
#include "tessor2/downloader/TsdStallReport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The events of one tick per second from `from` to `to` seconds with the verified bytes staying.
std::vector<int> reportSeconds(TsdStallReport &stall, int from, int to, int64_t verified)
{
  std::vector<int> at;
  for (int s = from; s <= to; ++s)
    if (stall.tick(int64_t(s) * 1000, verified) == TsdStallReport::Report) at.push_back(s);
  return at;
}
} // namespace

TEST(StallReportTest, theFirstReportComesAfterTenSecondsThenOncePerInterval)
{
  TsdStallReport stall(60);
  EXPECT_EQ(stall.tick(0, 100), TsdStallReport::Nothing); // starts watching
  EXPECT_EQ(reportSeconds(stall, 1, 150, 100), (std::vector<int>{10, 70, 130}));
  // Data again: said once, and the watch starts over.
  EXPECT_EQ(stall.tick(151000, 200), TsdStallReport::Resumed);
  EXPECT_EQ(stall.idleSeconds(151000), 151);
  EXPECT_EQ(reportSeconds(stall, 152, 170, 200), (std::vector<int>{161}));

  // Data that keeps coming never makes a report; a pause starts watching afresh.
  TsdStallReport flowing(60);
  for (int s = 0; s <= 100; ++s) EXPECT_EQ(flowing.tick(int64_t(s) * 1000, s), TsdStallReport::Nothing) << s;
  flowing.reset();
  EXPECT_EQ(reportSeconds(flowing, 200, 215, 100), (std::vector<int>{210}));

  // A short interval (tests) also brings the first report sooner.
  TsdStallReport quick(2);
  EXPECT_EQ(reportSeconds(quick, 0, 7, 0), (std::vector<int>{2, 4, 6}));
}

TEST(StallReportTest, theReportNamesTheConnectedSourcesAndWhatFailed)
{
  TsdStallReport stall(60);
  stall.tick(0, 0);
  EXPECT_EQ(stall.text(20000, {}), "No new data for 20 s; connected: nothing");
  stall.hashFailed();
  stall.hashFailed();
  stall.seedFailed("http://cdn.example/game/1/", "peer banned");
  stall.seedFailed("http://b.example/game/1/", "404 Not Found");
  stall.seedFailed("http://b.example/game/1/", "503 Service Unavailable");
  stall.seedFailed("file://", "unsupported URL protocol");
  EXPECT_EQ(
      stall.text(75000, {"peer 10.0.0.5:6881", "web seed 10.0.0.9:80"}),
      "No new data for 75 s; connected: peer 10.0.0.5:6881, web seed 10.0.0.9:80; 2 pieces failed their "
      "hash check; a web seed's redirect to file:// was refused: unsupported URL protocol; web seed "
      "http://b.example/game/1/ failed: 503 Service Unavailable (2 times); web seed "
      "http://cdn.example/game/1/ failed: peer banned");
}
