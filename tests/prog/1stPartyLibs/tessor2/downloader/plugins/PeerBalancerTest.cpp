// The peer balancer driven second by second against a scripted torrent: each tick() is one second of
// the plug-in's clock.
#include "tessor2/downloader/TsdPeerBalancer.h"

#include "fakeTorrentProbe.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/TsdHttpSeeds.h"

#include <gtest/gtest.h>

namespace
{
using PeerBalancer = TsdProject::Download::PeerBalancer;

const std::string kHighBand = "http://hb/proj/1.0";

class PeerBalancerTest : public ::testing::Test
{
protected:
  // The thresholds of a balancer under test (the downloader's settings).
  struct Thresholds
  {
    uint32_t minimal = 0;
    uint32_t desired = 0;
    int lowSpeedTimeout = 300;
    int speedCheckTime = 60;
  };
  void make(Thresholds t)
  {
    PeerBalancer::Settings s;
    s.minimal = t.minimal;
    s.desired = t.desired;
    s.lowSpeedTimeout = t.lowSpeedTimeout;
    s.speedCheckTime = t.speedCheckTime;
    s.project = "proj";
    s.version = "1.0";
    balancer = std::make_unique<PeerBalancer>(std::make_unique<FakeTorrentProbe>(torrent), *seeds, s);
  }
  // A new torrent and seed list for the next case of a table.
  void restart()
  {
    balancer.reset();
    torrent = std::make_shared<FakeTorrent>();
    seeds = std::make_unique<TsdHttpSeeds>();
  }
  void run(int seconds)
  {
    for (int i = 0; i < seconds; ++i) balancer->tick();
  }
  std::vector<std::string> lines(const std::string &prefix) const { return linesStartingWith(log, prefix); }
  // Regular seeds s0..s(n-1) in the list, the first `inTorrent` of them handed to the torrent.
  std::vector<std::string> addRegularSeeds(int n, int inTorrent)
  {
    for (int i = 0; i < n; ++i) seeds->add("http://s" + std::to_string(i), 1);
    std::vector<std::string> taken;
    for (int i = 0; i < inTorrent; ++i)
    {
      taken.push_back(seeds->getNextSeedUrl("proj", "1.0"));
      torrent->seeds.push_back(taken.back());
    }
    return taken;
  }

  std::shared_ptr<FakeTorrent> torrent = std::make_shared<FakeTorrent>();
  std::unique_ptr<TsdHttpSeeds> seeds = std::make_unique<TsdHttpSeeds>();
  TsLogCapture log;
  std::unique_ptr<PeerBalancer> balancer;
};

TEST_F(PeerBalancerTest, oneTimeCheckComparesTheBestSecondWithTheMinimalSpeed)
{
  struct Case
  {
    int checkTime;
    uint32_t minimal;
    uint64_t p2p, http;
    const char *line; // nullptr: no check
    bool highBand;
  };
  const Case cases[] = {
      // The default check time is the first minute, at which the check never runs.
      {60, 1000, 300, 200, nullptr, false},
      {10, 1000, 300, 200,
       "After 10 sec downloading max p2p: 300B/sec; http: 200B/sec; total: 500B/sec that is less than "
       "minimal 1.0KB/sec",
       true},
      {10, 500, 300, 200,
       "After 10 sec downloading max p2p: 300B/sec; http: 200B/sec; total: 500B/sec that is less than "
       "minimal 500B/sec",
       true},
      {10, 499, 300, 200,
       "After 10 sec downloading max p2p: 300B/sec; http: 200B/sec; total: 500B/sec that is more than "
       "minimal 499B/sec",
       false},
      {10, 0, 0, 0,
       "After 10 sec downloading max p2p: 0 B/sec; http: 0 B/sec; total: 0 B/sec that is more than minimal 0 "
       "B/sec",
       false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.checkTime * 100000 + int(c.minimal));
    restart();
    seeds->add("http://hb", TsdHttpSeeds::kHighBandWeight);
    log.clear();
    make({.minimal = c.minimal, .speedCheckTime = c.checkTime});
    torrent->p2p = c.p2p;
    torrent->otherHttp = c.http;
    run(61);
    EXPECT_EQ(lines("After "), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    EXPECT_EQ(log.contains("Turned on high-band HTTP seed usage"), c.highBand);
    // High-band use begins at once with the seed the list hands out.
    EXPECT_EQ(torrent->changes,
              c.highBand ? std::vector<std::string>{"add " + kHighBand} : std::vector<std::string>{});
  }
}

TEST_F(PeerBalancerTest, oneTimeCheckTakesTheSecondWithTheLargerTotalAndPeersOnATie)
{
  struct Case
  {
    uint64_t first[2], second[2]; // (p2p, HTTP) of seconds 1 and 2
    const char *line;
  };
  const Case cases[] = {
      {{100, 900}, {1000, 50}, "After 2 sec downloading max p2p: 1.0KB/sec; http: 50B/sec; total: 1.0KB/sec"},
      {{100, 1000},
       {1000, 50},
       "After 2 sec downloading max p2p: 100B/sec; http: 1.0KB/sec; total: 1.1KB/sec"},
      {{100, 900},
       {600, 400},
       "After 2 sec downloading max p2p: 0.6KB/sec; http: 400B/sec; total: 1.0KB/sec"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.line);
    log.clear();
    make({.minimal = 5000, .speedCheckTime = 2});
    torrent->p2p = c.first[0];
    torrent->otherHttp = c.first[1];
    run(1);
    torrent->p2p = c.second[0];
    torrent->otherHttp = c.second[1];
    run(1);
    ASSERT_EQ(lines("After ").size(), 1u);
    EXPECT_EQ(lines("After ")[0], std::string(c.line) + " that is less than minimal 4.9KB/sec");
  }
}

TEST_F(PeerBalancerTest, withoutThresholdsItOnlyLogsTheMinuteAverages)
{
  addRegularSeeds(3, 2);
  torrent->p2p = 1024;
  torrent->seedRates[torrent->seeds[0]] = 2048;
  make({});
  run(120);
  const std::string avg = "Avg speed: p2p: 1.0KB/sec; http: 2.0KB/sec; total: 3.0KB/sec. Desired speed: n/a";
  EXPECT_EQ(log.calls(), (std::vector<std::string>{avg, avg}));
  EXPECT_TRUE(torrent->changes.empty());
}

TEST_F(PeerBalancerTest, minuteRuleAddsBelowTheDesiredSpeedAndRemovesTheSlowestAtTheCapOrWhenFast)
{
  struct Case
  {
    const char *name;
    int inTorrent;      // regular web seeds of the torrent (of ten in the list)
    int desiredVsTotal; // desired speed relative to the total: -1 below it, 0 equal, 1 above
    bool desiredSet;
    bool removes, adds;
  };
  const Case cases[] = {
      {"no desired speed", 8, 1, false, false, false}, {"slow, room for more", 3, 1, true, false, true},
      {"fast enough", 3, 0, true, true, false},        {"faster than desired", 8, -1, true, true, false},
      {"slow at the cap", 8, 1, true, true, true},     {"slow above the cap", 9, 1, true, true, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    restart();
    log.clear();
    const std::vector<std::string> inTorrent = addRegularSeeds(10, c.inTorrent);
    uint64_t total = 0;
    for (size_t i = 0; i < inTorrent.size(); ++i)
      total += torrent->seedRates[inTorrent[i]] = i == 1 ? 5 : 1000 + 10 * i;
    const std::string slowest = inTorrent[1];
    make({.desired = c.desiredSet ? uint32_t(int64_t(total) + c.desiredVsTotal) : 0});
    run(59);
    EXPECT_TRUE(torrent->changes.empty());
    run(1);
    std::vector<std::string> expected;
    if (c.removes)
    {
      expected.push_back("Slowest HTTP seed " + slowest + " with average speed 5B/sec");
      expected.push_back("HTTP seed " + slowest + " removed");
    }
    const std::vector<std::string> seen = log.calls();
    ASSERT_GE(seen.size(), 1u);
    ASSERT_EQ(seen.size(), 1 + expected.size() + (c.adds ? 1 : 0));
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.begin() + 1 + long(expected.size())), expected);
    if (c.adds)
    {
      ASSERT_EQ(torrent->changes.size(), expected.size() / 2 + 1);
      const std::string added = torrent->changes.back().substr(4);
      EXPECT_EQ(seen.back(), "HTTP seed " + added + " added");
      EXPECT_FALSE(std::count(inTorrent.begin(), inTorrent.end(), added));
    }
    if (c.removes)
    {
      EXPECT_EQ(torrent->changes.front(), "remove " + slowest);
      // A removed seed goes behind the others in the list ("http://s<index>/proj/1.0").
      int weight = 0;
      EXPECT_TRUE(seeds->weightOf(std::stoi(slowest.substr(8)), weight));
      EXPECT_GT(weight, 1);
    }
    else
      EXPECT_TRUE(torrent->hasSeed(slowest));
  }
}

TEST_F(PeerBalancerTest, belowTheDesiredSpeedOneSeedIsAddedPerMinute)
{
  addRegularSeeds(10, 0);
  make({.desired = 1000000});
  run(59);
  EXPECT_TRUE(lines("HTTP seed ").empty());
  run(1);
  EXPECT_EQ(lines("HTTP seed ").size(), 1u);
  run(59);
  EXPECT_EQ(lines("HTTP seed ").size(), 1u);
  run(61);
  EXPECT_EQ(lines("HTTP seed ").size(), 3u);
  EXPECT_EQ(torrent->seeds.size(), 3u);
}

TEST_F(PeerBalancerTest, equalSlowestSeedsAreTakenInUrlOrderAndHighBandSeedsAreNeverTaken)
{
  seeds->add("http://hb", TsdHttpSeeds::kHighBandWeight);
  ASSERT_EQ(seeds->getHighBandSeedUrl("proj", "1.0"), kHighBand);
  torrent->seeds = {kHighBand, "http://b/proj/1.0", "http://a/proj/1.0"};
  seeds->add("http://a", 1);
  seeds->add("http://b", 1);
  // The high-band seed is idle; both regular seeds serve the same.
  torrent->seedRates = {{"http://a/proj/1.0", 700}, {"http://b/proj/1.0", 700}};
  make({.desired = 100});
  run(60);
  run(60);
  EXPECT_EQ(torrent->changes,
            (std::vector<std::string>{"remove http://a/proj/1.0", "remove http://b/proj/1.0"}));
  // With only the high-band seed left there is no slowest seed (the idle download asks for a new
  // regular one instead).
  run(60);
  EXPECT_EQ(lines("Slowest HTTP seed ").size(), 2u);
  EXPECT_TRUE(torrent->hasSeed(kHighBand));
}

TEST_F(PeerBalancerTest, aLongSlowStretchTurnsHighBandOnUntilTheSpeedRecoversPastTheDesired)
{
  seeds->add("http://hb", TsdHttpSeeds::kHighBandWeight);
  make({.minimal = 1000, .desired = 4000, .lowSpeedTimeout = 120});
  torrent->p2p = 800;
  run(60); // the first minute finds the speed at or below the minimal one
  run(119);
  EXPECT_FALSE(log.anyContains("high-band"));
  run(1); // 120 seconds counted below the minimal speed
  EXPECT_EQ(lines("Couldn't reach"),
            std::vector<std::string>{"Couldn't reach average 1.0KB/sec and turned on high-band HTTP seed"});
  EXPECT_EQ(lines("Current high-band"),
            std::vector<std::string>{"Current high-band HTTP seed changed from  to " + kHighBand});
  EXPECT_EQ(torrent->changes, std::vector<std::string>{"add " + kHighBand});

  // Above the minimal but below the desired speed the download still counts as slow.
  torrent->p2p = 3000;
  run(120); // minutes at 240 and 300
  torrent->p2p = 5000;
  run(60); // 360: fast again
  run(119);
  EXPECT_EQ(torrent->changes, std::vector<std::string>{"add " + kHighBand});
  run(1); // 480: 300 seconds after it was turned on
  EXPECT_EQ(lines("High-band HTTP seed "),
            std::vector<std::string>{"High-band HTTP seed " + kHighBand + " removed"});
  EXPECT_EQ(torrent->changes, (std::vector<std::string>{"add " + kHighBand, "remove " + kHighBand}));
  // The seed is free for others again.
  EXPECT_EQ(seeds->getHighBandSeedUrl("proj", "1.0"), kHighBand);
  run(600);
  EXPECT_EQ(torrent->changes.size(), 2u);
}

TEST_F(PeerBalancerTest, whileSlowTheHighBandSeedIsRenewedEveryFiveMinutes)
{
  seeds->add("http://hb", TsdHttpSeeds::kHighBandWeight);
  make({.minimal = 1000, .speedCheckTime = 5});
  torrent->p2p = 100;
  run(5);
  EXPECT_EQ(torrent->changes, std::vector<std::string>{"add " + kHighBand});
  // Another high-band seed appears and the first one stops being one.
  seeds->add("http://hb2", TsdHttpSeeds::kHighBandWeight);
  seeds->moveSeed(0, 5);
  run(299);
  EXPECT_EQ(torrent->changes.size(), 1u);
  run(1);
  EXPECT_EQ(lines("Current high-band").back(),
            "Current high-band HTTP seed changed from " + kHighBand + " to http://hb2/proj/1.0");
  EXPECT_EQ(torrent->changes,
            (std::vector<std::string>{"add " + kHighBand, "remove " + kHighBand, "add http://hb2/proj/1.0"}));
}

TEST_F(PeerBalancerTest, aLowSpeedTimeoutOfZeroNeverTurnsHighBandOn)
{
  seeds->add("http://hb", TsdHttpSeeds::kHighBandWeight);
  make({.minimal = 1000, .lowSpeedTimeout = 0});
  torrent->p2p = 100;
  run(900);
  EXPECT_FALSE(log.anyContains("high-band"));
  EXPECT_TRUE(torrent->changes.empty());
}

TEST_F(PeerBalancerTest, onlySecondsOfDownloadingCount)
{
  make({});
  run(30);
  for (int state :
       {lt::torrent_status::seeding, lt::torrent_status::finished, lt::torrent_status::checking_files})
  {
    torrent->state = state;
    run(100);
  }
  torrent->state = lt::torrent_status::downloading;
  run(29);
  EXPECT_TRUE(lines("Avg speed").empty());
  run(1);
  EXPECT_EQ(lines("Avg speed").size(), 1u);
}

TEST_F(PeerBalancerTest, theSeedsItHoldsAreReturnedWhenTheTorrentGoes)
{
  seeds->add("http://s0", 1);
  seeds->add("http://hb", TsdHttpSeeds::kHighBandWeight);
  make({.minimal = 1000, .desired = 100000, .speedCheckTime = 5});
  run(60);
  EXPECT_EQ(torrent->seeds, (std::vector<std::string>{kHighBand, "http://s0/proj/1.0"}));
  EXPECT_EQ(seeds->getNextSeedUrl("proj", "1.0"), "");
  EXPECT_EQ(seeds->getHighBandSeedUrl("proj", "1.0"), "");
  balancer.reset();
  EXPECT_EQ(seeds->getNextSeedUrl("proj", "1.0"), "http://s0/proj/1.0");
  EXPECT_EQ(seeds->getHighBandSeedUrl("proj", "1.0"), kHighBand);
}
} // namespace

namespace
{
class PeerBalancerRetryTest : public PeerBalancerTest
{
protected:
  void SetUp() override { seeds->setClock([this] { return now; }); }
  void fail(const std::string &url) { torrent->failures.push_back({url, "couldn't connect (Connection refused)"}); }
  // Ticks, one a second of the seed list's clock.
  void runFor(int seconds)
  {
    for (int i = 0; i < seconds; ++i)
    {
      now += 1000;
      balancer->tick();
    }
  }
  int64_t now = 0;
};
} // namespace

// A seed whose try failed leaves the torrent at the next tick and comes back once it has rested,
// as a seed the session has never seen; the rest doubles while its tries keep failing, and starts
// over once it has sent data.
TEST_F(PeerBalancerRetryTest, aFailedSeedIsTakenOffAndGivenBackOnceItHasRested)
{
  const std::string s0 = addRegularSeeds(1, 1)[0];
  make({});
  struct Round
  {
    bool served; // the seed sent data before its try failed
    int rest;
  };
  for (const Round &round : {Round{false, 30}, Round{false, 60}, Round{true, 30}})
  {
    SCOPED_TRACE(round.rest);
    if (round.served)
    {
      torrent->seedRates[s0] = 1000;
      runFor(1);
      torrent->seedRates.clear();
    }
    torrent->changes.clear();
    fail(s0);
    runFor(1);
    EXPECT_EQ(torrent->changes, std::vector<std::string>{"remove " + s0});
    EXPECT_EQ(lines("HTTP seed " + s0 + " failed").back(),
              "HTTP seed " + s0 + " failed (couldn't connect (Connection refused)); next try in " +
                  std::to_string(round.rest) + " s");
    EXPECT_EQ(balancer->retries().nextTries, (std::map<std::string, int64_t>{{s0 + "/", now + round.rest * 1000}}));
    runFor(round.rest - 1);
    EXPECT_FALSE(torrent->hasSeed(s0)) << "back before its rest was over";
    runFor(1);
    EXPECT_EQ(torrent->changes, (std::vector<std::string>{"remove " + s0, "add " + s0}));
    EXPECT_TRUE(balancer->retries().nextTries.empty());
  }
  EXPECT_EQ(balancer->retries().failures, 3);
}

// Another free seed takes a failed seed's place at once; a failure of a URL that is no seed of the
// torrent (a seed already taken off), or of a seed of no list (a redirect's target, which the session
// made), changes nothing; a failed high-band seed comes back while high-band use is on.
TEST_F(PeerBalancerRetryTest, aFreeSeedTakesTheFailedOnesPlaceAndAFailedHighBandSeedComesBack)
{
  const std::vector<std::string> taken = addRegularSeeds(2, 1);
  // The list picks at random within a weight: the free seed is whichever of the two it did not hand out.
  const std::string other = taken[0] == "http://s0/proj/1.0" ? "http://s1/proj/1.0" : "http://s0/proj/1.0";
  seeds->add("http://hb", TsdHttpSeeds::kHighBandWeight);
  make({.minimal = 1000, .desired = 0, .speedCheckTime = 5});
  runFor(5);
  ASSERT_TRUE(torrent->hasSeed(kHighBand));
  torrent->changes.clear();
  torrent->seeds.push_back("http://mirror/proj/1.0/");
  fail(taken[0]);
  fail(taken[0]);
  fail("http://elsewhere/x");
  fail("http://mirror/proj/1.0/");
  runFor(1);
  EXPECT_EQ(torrent->changes, (std::vector<std::string>{"remove " + taken[0], "add " + other}));
  EXPECT_EQ(balancer->retries().failures, 1);

  torrent->changes.clear();
  fail(kHighBand);
  runFor(1);
  EXPECT_EQ(torrent->changes, std::vector<std::string>{"remove " + kHighBand});
  runFor(30);
  EXPECT_EQ(torrent->changes, (std::vector<std::string>{"remove " + kHighBand, "add " + kHighBand}));
  EXPECT_EQ(lines("High-band HTTP seed ").back(), "High-band HTTP seed " + kHighBand + " added");
}
