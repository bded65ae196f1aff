// The updater program whose only web seed behaves as a CDN under load does: it answers one request
// with an error, refuses connections for a while, or fails every request. The seed sits in front of
// the services' nginx (TestFlakySeed); the CDN answer names it alone, and no peer is named.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/testWait.h"
#include "updaterServices.h"

namespace
{
// A game that takes about ten seconds from the paced web seed: long enough to fail it mid-way.
constexpr uint64_t kSlowGame = 3 << 20;
constexpr int kSlowRate = 300000;

std::vector<std::string> installArgs(const UpdaterServices &s, std::vector<std::string> more = {})
{
  std::vector<std::string> args = {"-p", "game", "-f", s.gameFolder()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The rests the run's log gave the seed after each failed try, in order ("next try in N s").
std::vector<int> restsOf(const std::string &log, const std::string &seed)
{
  std::vector<int> rests;
  const std::regex line("HTTP seed " + std::regex_replace(seed, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        R"( failed \(.*\); next try in ([0-9]+) s)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    rests.push_back(std::stoi((*it)[1]));
  return rests;
}
} // namespace

class UpdaterSeedErrorAnswerTest : public testing::TestWithParam<int>
{
};

// The only web seed answers one request with an error status at about a fifth of the install, then
// serves every request: the install ends 0 with every file as published, within about a minute of
// that answer. The seed's rest is shortened to 5 s (a deployment setting); the session alone kept
// the file the answer was for as one the seed does not have, for as long as the seed stayed on the
// torrent, and the download waited for ever.
TEST_P(UpdaterSeedErrorAnswerTest, oneErrorAnswerOfTheOnlyWebSeedOnlyDelaysTheInstall)
{
  UpdaterServices s(kSlowGame, kSlowRate);
  ASSERT_TRUE(s.publish(1)) << s.problem;
  TestFlakySeed &seed = s.flakySeed();
  ASSERT_TRUE(seed.ok());
  s.extraEnvironment = {"VORNAK_WEB_SEED_RETRY=5"};
  UpdaterRun run(s, installArgs(s));
  ASSERT_TRUE(run.waitMidDownload(20)) << run.output();
  seed.failNext(GetParam());
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return seed.failed() == 1; })) << run.output();
  EXPECT_EQ(run.wait(60000), 0) << run.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  EXPECT_EQ(seed.failed(), 1);
  EXPECT_EQ(restsOf(run.err(), seed.url("/game/1/")), std::vector<int>{5}) << run.output();
}

INSTANTIATE_TEST_SUITE_P(EachStatus, UpdaterSeedErrorAnswerTest, testing::Values(503, 500, 404),
                         [](const testing::TestParamInfo<int> &status)
                         { return "Status" + std::to_string(status.param); });

// The only web seed refuses connections for 20 s from about a fifth of the install (the connection it
// held is cut), then serves again: the install ends 0 within about a minute of that, with the
// default rest of a failed seed (30 s). The session alone tried a refused seed again only after
// five minutes.
TEST(UpdaterSeedRetryTest, aWebSeedThatRefusesForTwentySecondsServesTheInstallAgainWithinAMinute)
{
  UpdaterServices s(kSlowGame, kSlowRate);
  ASSERT_TRUE(s.publish(1)) << s.problem;
  TestFlakySeed &seed = s.flakySeed();
  ASSERT_TRUE(seed.ok());
  UpdaterRun run(s, installArgs(s));
  ASSERT_TRUE(run.waitMidDownload(20)) << run.output();
  seed.refuse(true);
  // The outage: its length is the point of the test.
  sleep(20);
  seed.refuse(false);
  EXPECT_EQ(run.wait(75000), 0) << run.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  const std::vector<int> rests = restsOf(run.err(), seed.url("/game/1/"));
  ASSERT_FALSE(rests.empty()) << run.output();
  EXPECT_EQ(rests[0], 30) << run.output();
}

// A web seed that answers every request with 503: the report of the download that gets no data names
// the seed, its error and the time of its next try, on the console; its rests double from the first
// (shortened to 2 s) up to eight times that. The updater command waits, as before, until it is
// interrupted; given --source_wait, it gives up as before, within the bound and the seed's one try.
TEST(UpdaterSeedRetryTest, aWebSeedFailingEveryRequestIsNamedWithItsNextTryAndRestsLongerEachTime)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  TestFlakySeed &seed = s.flakySeed();
  ASSERT_TRUE(seed.ok());
  seed.failAll(503);
  s.extraEnvironment = {"VORNAK_WEB_SEED_RETRY=2", "VORNAK_DOWNLOAD_REPORT_INTERVAL=2"};
  const std::string url = seed.url("/game/1/");
  {
    UpdaterRun run(s, installArgs(s));
    const std::regex named("web seed " + std::regex_replace(url, std::regex(R"([.])"), R"(\.)") +
                           R"( failed: 503 Service Unavailable( \([0-9]+ times\))?, next try at [0-9]{2}:[0-9]{2}:[0-9]{2})");
    EXPECT_TRUE(testWaitFor(kTestProgramWaitMs,
                            [&]
                            {
                              const std::string out = run.out();
                              return out.find("No new data for ") != std::string::npos && std::regex_search(out, named);
                            }))
        << run.output();
    // 2 + 4 + 8 s of rests, each try after its rest.
    EXPECT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return restsOf(run.err(), url).size() >= 4; })) << run.output();
    const std::vector<int> rests = restsOf(run.err(), url);
    EXPECT_EQ(std::vector<int>(rests.begin(), rests.begin() + std::min<size_t>(rests.size(), 4)),
              (std::vector<int>{2, 4, 8, 16}))
        << run.output();
    EXPECT_EQ(run.wait(1000), -1) << "the download did not wait\n" << run.output();
  }
  std::filesystem::remove_all(s.gameFolder());
  std::filesystem::create_directories(s.gameFolder());
  UpdaterRun run(s, installArgs(s, {"--source_wait", "3"}));
  EXPECT_EQ(run.wait(kTestProgramWaitMs), 4) << run.output();
  EXPECT_NE(run.err().find("Error: UPDATER_ERROR: the update could not be completed (the download has had no "
                           "source (no peer, no web seed, no tracker answer) for "),
            std::string::npos)
      << run.output();
}
