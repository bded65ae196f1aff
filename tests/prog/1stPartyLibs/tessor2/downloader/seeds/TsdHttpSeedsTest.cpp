#include "tessor2/downloader/TsdHttpSeeds.h"

#include "support/tsLogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <thread>

namespace
{
// Hands out seeds with getNextSeedUrl until none is left; the answers in order.
std::vector<std::string> drain(TsdHttpSeeds &seeds)
{
  std::vector<std::string> urls;
  for (std::string url; !(url = seeds.getNextSeedUrl("proj", "1.0")).empty();) urls.push_back(url);
  return urls;
}

int weightOf(TsdHttpSeeds &seeds, int index)
{
  int weight = -100;
  EXPECT_TRUE(seeds.weightOf(index, weight));
  return weight;
}
} // namespace

TEST(TsdHttpSeedsTest, addKeepsOnlyHttpSeedsAndCompletesBareHosts)
{
  struct Case
  {
    const char *url;
    const char *handedOut; // nullptr: refused
  };
  const Case cases[] = {
      {"cdn.example/content", "http://cdn.example/content/proj/1.0"},
      {"http://a/x/", "http://a/x/proj/1.0"},
      {"HTTPS://b", "HTTPS://b/proj/1.0"},
      {"cdn.example:8080/content", nullptr}, // "cdn.example" stands where the scheme does
      {"ftp://c/x", nullptr},
      {"file:///etc", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.url);
    TsLogCapture log;
    TsdHttpSeeds seeds;
    seeds.add(c.url, 1);
    EXPECT_EQ(seeds.getNextSeedUrl("proj", "1.0"), c.handedOut ? c.handedOut : "");
    if (!c.handedOut && *c.url)
    {
      EXPECT_EQ(log.calls(), std::vector<std::string>{std::string("Unsupported HTTP seed ") + c.url});
    }
  }
}

TEST(TsdHttpSeedsTest, handsOutLocalThenRegularByWeightAndHighBandOnlyOnRequest)
{
  TsdHttpSeeds seeds;
  seeds.add("http://w2", 2);
  seeds.add("http://hb", TsdHttpSeeds::kHighBandWeight);
  seeds.add("http://w1", 1);
  seeds.add("http://local1", TsdHttpSeeds::kLocalWeight);
  seeds.add("http://local2", TsdHttpSeeds::kLocalWeight);

  const std::vector<std::string> order = drain(seeds);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(std::set<std::string>(order.begin(), order.begin() + 2),
            (std::set<std::string>{"http://local1/proj/1.0", "http://local2/proj/1.0"}));
  EXPECT_EQ(order[2], "http://w1/proj/1.0");
  EXPECT_EQ(order[3], "http://w2/proj/1.0");

  EXPECT_EQ(seeds.getHighBandSeedUrl("proj", "1.0"), "http://hb/proj/1.0");
  EXPECT_EQ(seeds.getHighBandSeedUrl("proj", "1.0"), ""); // in use
  EXPECT_TRUE(seeds.isHighBandSeed("http://hb/proj/1.0"));
  EXPECT_FALSE(seeds.isHighBandSeed("http://w1/proj/1.0"));

  // Released seeds come back, and only those.
  EXPECT_EQ(seeds.releaseSeed("http://w1/proj/1.0"), 2);
  EXPECT_EQ(seeds.releaseSeed("http://hb/proj/1.0"), 1);
  EXPECT_EQ(drain(seeds), std::vector<std::string>{"http://w1/proj/1.0"});
  EXPECT_EQ(seeds.getHighBandSeedUrl("proj", "1.0"), "http://hb/proj/1.0");
  EXPECT_EQ(seeds.getSeedUrl(7, "proj", "1.0"), ""); // no such weight
}

TEST(TsdHttpSeedsTest, baseMatchesOnlyAtPathBoundary)
{
  TsLogCapture log;
  TsdHttpSeeds seeds;
  seeds.add("http://h/a", 1);      // 0
  seeds.add("http://h/ab", 1);     // 1
  seeds.add("http://h/hb", 0);     // 2
  seeds.add("http://h/slash/", 1); // 3
  drain(seeds);

  struct Case
  {
    const char *url;
    int released;
    bool highBand;
  };
  const Case cases[] = {
      {"http://h/ab/proj/1.0", 1, false}, {"http://h/a/proj/1.0", 0, false}, {"http://h/a", 0, false},
      {"http://h/abc/x", -1, false},      {"http://h/hbx", -1, false},       {"http://h/hb/p", 2, true},
      {"http://h/slash/p", 3, false},     {"http://other/a", -1, false},     {"", -1, false},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(seeds.isHighBandSeed(c.url), c.highBand) << c.url;
    EXPECT_EQ(seeds.releaseSeed(c.url), c.released) << c.url;
  }
  EXPECT_TRUE(log.calls().empty());
}

TEST(TsdHttpSeedsTest, reweightedSeedKeepsIdentityAndInUseMark)
{
  TsdHttpSeeds seeds;
  seeds.add("http://a", 1);
  seeds.add("http://b", 1);
  const std::string first = seeds.getSeedUrl(1, "p", "v");
  const std::string other = first == "http://a/p/v" ? "http://b" : "http://a";
  const std::string firstBase = first.substr(0, 8);

  // The seed in use moves to weight 2; weight 1 keeps one seed and one in-use mark, but the mark is
  // not that seed's: the other one is free.
  seeds.add(firstBase, 2);
  EXPECT_EQ(seeds.getSeedUrl(1, "p", "v"), other + "/p/v");
  // Still in use under its new weight: not handed out twice.
  EXPECT_EQ(seeds.getSeedUrl(2, "p", "v"), "");
  EXPECT_EQ(seeds.releaseSeed(first), firstBase == "http://a" ? 0 : 1);
  EXPECT_EQ(seeds.getSeedUrl(2, "p", "v"), first);
}

TEST(TsdHttpSeedsTest, demoteMovesBehindEveryOtherWeight)
{
  TsLogCapture log;
  TsdHttpSeeds seeds;
  seeds.add("http://local", -1); // 0
  seeds.add("http://w1", 1);     // 1
  seeds.add("http://hb", 0);     // 2
  drain(seeds);

  // Largest weight 1: a local seed goes to 2, never to the high-band weight 0.
  seeds.demoteSeed("http://local/proj/1.0");
  EXPECT_EQ(weightOf(seeds, 0), 2);

  seeds.add("http://w2", 2); // 3, largest weight now 2
  seeds.demoteSeed("http://w1/proj/1.0");
  EXPECT_EQ(weightOf(seeds, 1), 3);
  seeds.demoteSeed("http://w1/p"); // again: further back, by the same largest weight
  EXPECT_EQ(weightOf(seeds, 1), 5);

  seeds.getHighBandSeedUrl("proj", "1.0");
  seeds.demoteSeed("http://hb/proj/1.0");
  EXPECT_EQ(weightOf(seeds, 2), 0);
  EXPECT_EQ(seeds.getHighBandSeedUrl("proj", "1.0"), "http://hb/proj/1.0"); // released all the same

  seeds.demoteSeed("http://nowhere/x");
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"Error: try to reall highband seed http://hb/proj/1.0",
                                                   "Unknown HTTP seed http://nowhere/x"}));

  // With only local seeds the largest weight is 0: the demoted one still goes behind the others.
  TsdHttpSeeds onlyLocal;
  onlyLocal.add("http://l1", -1);
  onlyLocal.add("http://l2", -1);
  onlyLocal.demoteSeed("http://l1");
  EXPECT_EQ(weightOf(onlyLocal, 0), 1);
  EXPECT_EQ(drain(onlyLocal), (std::vector<std::string>{"http://l2/proj/1.0", "http://l1/proj/1.0"}));
}

TEST(TsdHttpSeedsTest, moveSeedChangesWeightOnce)
{
  TsdHttpSeeds seeds;
  seeds.add("http://a", 3);
  seeds.moveSeed(0, 3);
  EXPECT_EQ(weightOf(seeds, 0), 3);
  seeds.moveSeed(0, 1);
  EXPECT_EQ(weightOf(seeds, 0), 1);
  seeds.moveSeed(5, 1); // no such seed
  int weight;
  EXPECT_FALSE(seeds.weightOf(5, weight));
  EXPECT_EQ(drain(seeds), std::vector<std::string>{"http://a/proj/1.0"});
}

TEST(TsdHttpSeedsTest, concurrentUseNeverHandsOutASeedTwice)
{
  constexpr int kSeeds = 6;
  TsLogCapture log; // demotions of unknown URLs would log
  TsdHttpSeeds seeds;
  for (int i = 0; i < kSeeds; ++i) seeds.add("http://s" + std::to_string(i), 1 + i % 2);
  std::array<std::atomic<int>, kSeeds> holders{};
  std::atomic<bool> twice{false};

  auto worker = [&](int id)
  {
    for (int round = 0; round < 2000; ++round)
    {
      const std::string url =
          round % 5 == 0 ? seeds.getHighBandSeedUrl("p", "v") : seeds.getNextSeedUrl("p", "v");
      if (url.empty()) continue;
      const int seed = url[8] - '0';
      if (holders[size_t(seed)].fetch_add(1) != 0) twice = true;
      seeds.isHighBandSeed(url);
      holders[size_t(seed)].fetch_sub(1);
      if ((round + id) % 7 == 0)
        seeds.demoteSeed(url);
      else
        seeds.releaseSeed(url);
      if (round % 100 == 0) seeds.add("http://s" + std::to_string(round % kSeeds), 1);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(worker, i);
  for (std::thread &t : threads) t.join();
  EXPECT_FALSE(twice);
  EXPECT_TRUE(log.calls().empty());
  EXPECT_EQ(drain(seeds).size(), size_t(kSeeds)); // everything was returned
}

// A seed that failed rests before it is handed out again, behind the other seeds; its rest doubles
// with each failure in a row up to eight times the first, and one that served again starts over.
TEST(TsdHttpSeedsTest, aFailedSeedRestsLongerForEachFailureInARowUntilItServes)
{
  TsLogCapture log;
  int64_t now = 1000000;
  TsdHttpSeeds seeds;
  seeds.setClock([&] { return now; });
  seeds.setRetryDelay(30);
  seeds.add("http://a", 1);
  const std::string a = seeds.getNextSeedUrl("proj", "1.0");
  ASSERT_EQ(a, "http://a/proj/1.0");
  struct Step
  {
    bool served; // the seed served data before this failure
    int rest;    // seconds it rests after the failure
  };
  const Step steps[] = {{false, 30}, {false, 60}, {false, 120}, {false, 240}, {false, 240}, {true, 30}, {false, 60}};
  for (const Step &step : steps)
  {
    SCOPED_TRACE(step.rest);
    if (step.served) seeds.seedServed(a + "/");
    ASSERT_EQ(seeds.seedFailed(a + "/"), step.rest);
    now += int64_t(step.rest) * 1000 - 1;
    EXPECT_EQ(seeds.getNextSeedUrl("proj", "1.0"), "") << "handed out while it rests";
    now += 1;
    EXPECT_EQ(seeds.getNextSeedUrl("proj", "1.0"), a);
  }
  EXPECT_EQ(seeds.seedFailed("http://other/x"), -1);
  EXPECT_EQ(log.calls().back(), "Unknown HTTP seed http://other/x");
}

TEST(TsdHttpSeedsTest, aFailedSeedGivesWayToTheOthersAndAHighBandSeedKeepsItsWeight)
{
  int64_t now = 0;
  TsdHttpSeeds seeds;
  seeds.setClock([&] { return now; });
  seeds.setRetryDelay(5);
  seeds.add("http://a", 1);
  seeds.add("http://b", 2);
  seeds.add("http://hb", TsdHttpSeeds::kHighBandWeight);
  ASSERT_EQ(seeds.getNextSeedUrl("p", "1"), "http://a/p/1");
  ASSERT_EQ(seeds.getHighBandSeedUrl("p", "1"), "http://hb/p/1");
  EXPECT_EQ(seeds.seedFailed("http://a/p/1/"), 5);
  EXPECT_EQ(seeds.seedFailed("http://hb/p/1/"), 5);
  // b is free at once; a and the high-band seed only once they have rested.
  EXPECT_EQ(seeds.getNextSeedUrl("p", "1"), "http://b/p/1");
  EXPECT_EQ(seeds.getHighBandSeedUrl("p", "1"), "");
  now = 5000;
  EXPECT_EQ(seeds.getNextSeedUrl("p", "1"), "http://a/p/1");
  EXPECT_EQ(weightOf(seeds, 0), 3); // behind b: 1 + the largest weight
  EXPECT_EQ(seeds.getHighBandSeedUrl("p", "1"), "http://hb/p/1");
  EXPECT_EQ(weightOf(seeds, 2), TsdHttpSeeds::kHighBandWeight);
}
