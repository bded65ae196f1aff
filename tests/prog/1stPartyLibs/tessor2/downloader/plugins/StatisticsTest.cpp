// The statistics plug-in driven second by second against a scripted torrent; the metrics go to a
// loopback statsd listener.
#include "tessor2/downloader/TsdStatistics.h"

#include "fakeTorrentProbe.h"
#include "gameLibs/statsd/statsd.h"
#include "support/net/UdpReceiver.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/tsdTypes.h"

#include <gtest/gtest.h>

namespace
{
using Stats = TsdProject::Download::Stats;

// Each test changes the shared torrent, runs ticks that stand for seconds, then compares the
// captured log and the datagrams. No real time passes between ticks, so minutes of statistics take
// no waiting.
class StatisticsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The array carries no length, so nullptr marks its end. The key becomes the first element of
    // each metric name, as in test.p2p.seeder.
    static const char *const keys[] = {"test", nullptr};
    ASSERT_TRUE(statsd::init(nullptr, keys, "127.0.0.1", receiver.port()));
    // The probe is built on the same FakeTorrent that the fixture holds, so what a test sets there
    // later is what the next tick sees.
    stats = std::make_unique<Stats>(std::make_unique<FakeTorrentProbe>(torrent),
                                    std::vector<std::string>{"http://t1/announce", "http://t2/announce"});
  }
  void TearDown() override { statsd::shutdown(); }

  void run(int seconds)
  {
    for (int i = 0; i < seconds; ++i) stats->tick();
  }
  std::vector<std::string> lines(const std::string &prefix) const { return linesStartingWith(log, prefix); }
  // The datagrams that arrived so far.
  std::vector<std::string> received()
  {
    // The first datagram gets a longer time-out than those after it. The loop ends at the first
    // wait that brings nothing, so a call also takes the datagrams out of the receiver.
    std::vector<std::string> out;
    while (std::optional<std::string> d = receiver.receive(out.empty() ? 2000 : 200)) out.push_back(*d);
    return out;
  }

  // Members are destroyed in reverse order, so stats goes first, while the log, the torrent and
  // the receiver still exist.
  UdpReceiver receiver;
  std::shared_ptr<FakeTorrent> torrent = std::make_shared<FakeTorrent>();
  TsLogCapture log;
  std::unique_ptr<Stats> stats;
};

// The 200 finished seconds must not carry over: with them, the 299 seeding seconds would already
// pass the 300 needed. The 300th adds the trackers and sends the first count; the 360th and 420th
// send one more each and leave the tracker list at two.
TEST_F(StatisticsTest, fiveMinutesOfSeedingAddTheSeedTrackersOnceAndCountEveryMinute)
{
  torrent->state = lt::torrent_status::finished;
  run(200);
  // Downloading again starts the count anew.
  torrent->state = lt::torrent_status::downloading;
  torrent->p2p = 100000;
  run(1);
  torrent->state = lt::torrent_status::seeding;
  run(299);
  EXPECT_TRUE(torrent->trackers.empty());
  EXPECT_TRUE(lines("Stats \"p2p.seeder\"").empty());
  run(1);
  EXPECT_EQ(log.calls(),
            (std::vector<std::string>{"Using seed tracker http://t1/announce",
                                      "Using seed tracker http://t2/announce", "Stats \"p2p.seeder\" sent"}));
  EXPECT_EQ(torrent->trackers, (std::vector<std::string>{"http://t1/announce", "http://t2/announce"}));
  run(59);
  EXPECT_EQ(lines("Stats \"p2p.seeder\"").size(), 1u);
  run(1);
  run(60);
  EXPECT_EQ(lines("Stats \"p2p.seeder\"").size(), 3u);
  EXPECT_EQ(torrent->trackers.size(), 2u);
  EXPECT_EQ(received(), std::vector<std::string>(3, "test.p2p.seeder:1|c"));
}

// Rates are in bytes per second and the result is cut to whole KiB: 10 * 1024 + 1023 gives 10. The
// two cdn.example seeds share one metric, and idle.example, which has no rate, gets no line.
TEST_F(StatisticsTest, everyMinuteOfDownloadingSendsEachHostsAverageInKibPerSecond)
{
  torrent->seeds = {"http://127.0.0.1:8080/c/proj/1.0/", "http://cdn.example/a/", "http://cdn.example/b/",
                    "http://idle.example/"};
  torrent->seedRates = {{"http://127.0.0.1:8080/c/proj/1.0/", 10 * 1024 + 1023},
                        {"http://cdn.example/a/", 99999}, // replaced by the later seed of its host
                        {"http://cdn.example/b/", 3 * 1024}};
  torrent->p2p = 5000;
  run(59);
  EXPECT_TRUE(lines("Stats").empty());
  run(1);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"Stats \"http.hosts.127_0_0_1.speed\" 10 sent",
                                                   "Stats \"http.hosts.cdn_example.speed\" 3 sent"}));
  EXPECT_EQ(received(), (std::vector<std::string>{"test.http.hosts.127_0_0_1.speed:10|g",
                                                  "test.http.hosts.cdn_example.speed:3|g"}));
}

// The average covers the last 60 ticks. At tick 120 these hold 30 at 60 KiB and 30 at zero, which
// gives 30; at tick 180 all are zero and no line is written for the host.
TEST_F(StatisticsTest, aHostThatStopsServingFadesOutOverAMinuteThenIsNoLongerReported)
{
  const std::string url = "http://cdn.example/";
  torrent->seeds = {url};
  torrent->seedRates[url] = 60 * 1024;
  run(90);
  torrent->seedRates.clear(); // connected no more
  torrent->p2p = 100000;
  run(30); // 120: thirty seconds served of the last sixty
  EXPECT_EQ(lines("Stats \"http"),
            (std::vector<std::string>{"Stats \"http.hosts.cdn_example.speed\" 60 sent",
                                      "Stats \"http.hosts.cdn_example.speed\" 30 sent"}));
  run(60); // 180: the host has served nothing for more than a minute
  EXPECT_EQ(lines("Stats \"http").size(), 2u);
}

// Without the restart the report would come 10 ticks after the check, as 50 were already counted.
// It needs 60 new ones instead, and 4096 bytes per second is then sent as 4.
TEST_F(StatisticsTest, leavingTheDownloadingStateRestartsTheMinute)
{
  torrent->seeds = {"http://cdn.example/"};
  torrent->seedRates["http://cdn.example/"] = 4096;
  run(50);
  torrent->state = lt::torrent_status::checking_files;
  run(1);
  torrent->state = lt::torrent_status::downloading;
  run(59);
  EXPECT_TRUE(log.calls().empty());
  run(1);
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Stats \"http.hosts.cdn_example.speed\" 4 sent"});
}

TEST_F(StatisticsTest, aMinuteUnderOneKibPerSecondFromBothSourcesIsReportedAsStuck)
{
  struct Case
  {
    uint64_t p2p, http;
    bool stuck;
  };
  // The limit applies to the sum of both sources: 500 + 523 = 1023 is stuck, while 500 + 524 =
  // 1024 is exactly 1 KiB and is not.
  const Case cases[] = {
      {0, 0, true}, {500, 523, true}, {500, 524, false}, {1024, 0, false}, {0, 1024, false}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.p2p) + "+" + std::to_string(c.http));
    log.clear();
    // A new Stats for each case keeps the previous case's samples out of this minute.
    stats = std::make_unique<Stats>(std::make_unique<FakeTorrentProbe>(torrent), std::vector<std::string>{});
    torrent->p2p = c.p2p;
    torrent->otherHttp = c.http;
    run(60);
    EXPECT_EQ(log.calls(),
              c.stuck ? std::vector<std::string>{"Stats \"error.stuck\" sent"} : std::vector<std::string>{});
  }
}

TEST_F(StatisticsTest, projectErrorsAreSentUnderTheirMetricNames)
{
  // Codes outside the table of names, above or below it, are logged and counted as
  // error.metric_lost. A named code is expected to log two lines, yet only one datagram arrives
  // for it.
  const std::pair<int, std::vector<std::string>> cases[] = {
      {TSD_ERROR_UNKNOWN, {"Stats \"error.unknown\" sent", "Stats \"error.unknown\" sent"}},
      {TSD_ERROR_SPACE, {"Stats \"error.space\" sent", "Stats \"error.space\" sent"}},
      {TSD_ERROR_NETWORK, {"Stats \"error.network\" sent", "Stats \"error.network\" sent"}},
      {9, {"Error code 9 is out of metrics name range", "Stats \"error.metric_lost\" sent"}},
      {-1, {"Error code -1 is out of metrics name range", "Stats \"error.metric_lost\" sent"}},
  };
  for (const auto &[code, expected] : cases)
  {
    log.clear();
    Stats::sendError(code);
    EXPECT_EQ(log.calls(), expected) << code;
  }
  // Read once after the loop, so the five datagrams must come in the order of the cases.
  EXPECT_EQ(received(), (std::vector<std::string>{"test.error.unknown:1|c", "test.error.space:1|c",
                                                  "test.error.network:1|c", "test.error.metric_lost:1|c",
                                                  "test.error.metric_lost:1|c"}));
}

TEST_F(StatisticsTest, hostNamesBecomeOneMetricPathElement)
{
  // Each dot, colon or other special character here turns into one underscore, so ::1 becomes __1;
  // letters, digits and hyphens stay. A dot left in place would split the host into several path
  // elements.
  const std::pair<const char *, const char *> cases[] = {
      {"127.0.0.1", "http.hosts.127_0_0_1.speed"},
      {"cdn-2.example.com", "http.hosts.cdn-2_example_com.speed"},
      // Characters that end a statsd name or line cannot come through from a seed's URL.
      {"::1", "http.hosts.__1.speed"},
      {"a|b@c#d e\nf", "http.hosts.a_b_c_d_e_f.speed"},
  };
  for (const auto &[host, metric] : cases) EXPECT_EQ(Stats::hostMetric(host), metric) << host;
}
} // namespace
