// A launcher whose game's only web seed behaves as a CDN under load does (TestFlakySeed in front of
// the services' nginx): a background run waits out a seed that refuses for a while shorter than its
// bound without a source, and ends with the game up to date; a seed that fails every request still
// ends a background run, while a window shows which seed failed, why, and when it is tried next.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testWait.h"
#include "updaterServices.h"

#include <unistd.h>

#include <string>
#include <vector>

// The web seed refuses connections for 15 s from the middle of the download: a background launcher
// whose bound without a source is 20 s (VORNAK_TEST_SOURCE_WAIT_MS) gives the seed its next try,
// 30 s after it failed, and ends 0 with the game as published. Before, the session tried the seed
// again only after five minutes, and the run ended 2 at the bound.
TEST_F(HovlanTest, aBackgroundRunWaitsOutAWebSeedThatRefusesForLessThanItsBound)
{
  UpdaterServices services(3 << 20, 300000);
  ASSERT_TRUE(services.publish(1)) << services.problem;
  TestFlakySeed &seed = services.flakySeed();
  ASSERT_TRUE(seed.ok());
  const std::string program = installLauncherIn(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), settings_seeding(1));
  std::vector<std::string> env = services.environment();
  env.push_back("VORNAK_TEST_SOURCE_WAIT_MS=20000");
  auto launcher = start(program, {"-background", "-dontrunpravel"}, env);
  ASSERT_TRUE(testWaitFor(kTestProgramWaitMs, [&] { return seed.passed() >= 3; })) << logOf(program, launcher->pid());
  seed.refuse(true);
  std::string why;
  ASSERT_FALSE(services.gameMatches(1, &why)) << "the download ended before the seed refused";
  // The outage: its length is the point of the test.
  sleep(15);
  seed.refuse(false);
  EXPECT_EQ(exit_code(launcher->wait(90000)), 0) << logOf(program, launcher->pid());
  EXPECT_TRUE(services.gameMatches(1, &why)) << why;
  const std::string log = logOf(program, launcher->pid());
  EXPECT_NE(log.find("failed (couldn't connect (Connection refused)); next try in 30 s"), std::string::npos) << log;
  EXPECT_NE(log.find("waiting for the web seed tried again in "), std::string::npos) << log;
}

// The web seed answers every request with 503 (its rest shortened to 2 s): a background launcher
// (bound 5 s) ends 2 once the seed's try after the bound has failed, its log naming the wait; a
// launcher with its window waits past that bound, its page naming the seed, its error and its next
// try.
TEST_F(HovlanTest, aWebSeedFailingEveryRequestEndsABackgroundRunAndIsNamedInTheWindow)
{
  UpdaterServices services;
  ASSERT_TRUE(services.publish(1)) << services.problem;
  TestFlakySeed &seed = services.flakySeed();
  ASSERT_TRUE(seed.ok());
  seed.failAll(503);
  const std::string program = installLauncherIn(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), settings_seeding(1));
  std::vector<std::string> env = services.environment();
  for (const char *e : {"VORNAK_TEST_SOURCE_WAIT_MS=5000", "VORNAK_WEB_SEED_RETRY=2", "VORNAK_DOWNLOAD_REPORT_INTERVAL=2"})
    env.push_back(e);

  auto background = start(program, {"-background", "-dontrunpravel"}, env);
  EXPECT_EQ(exit_code(background->wait(90000)), 2) << logOf(program, background->pid());
  const std::string log = logOf(program, background->pid());
  EXPECT_NE(log.find("waiting for the web seed tried again in "), std::string::npos) << log;
  EXPECT_NE(log.find("the download has had no source (no peer, no web seed, no tracker answer) for "),
            std::string::npos)
      << log;

  installProbedPages(services.gameFolder());
  auto window = start(program, {"-dontrunpravel"}, env);
  const unsigned long shownWindow = waitWindow(window->pid());
  ASSERT_NE(shownWindow, 0u) << logOf(program, window->pid());
  const std::string named = "web seed " + seed.url("/game/1/") + " failed: 503 Service Unavailable";
  PageView shown;
  EXPECT_TRUE(waitViews(
      program, window->pid(),
      [&](const std::vector<PageView> &views)
      {
        return !views.empty() && views.back().stall.find(named) != std::string::npos &&
               views.back().stall.find(", next try at ") != std::string::npos;
      },
      shown, 60000))
      << logOf(program, window->pid());
  EXPECT_TRUE(screenshotOf(shownWindow, shown, "hovlan-web-seed-failing"));
  // Well past the background bound, the window's download still waits.
  EXPECT_EQ(window->wait(8000), -1) << logOf(program, window->pid());
  EXPECT_TRUE(window->running());
}
