// A launcher started with -background (as the tray agent starts it) ends by itself once the game is up
// to date, after the seeding its download settings ask for, through the same shutdown as a window
// close; while the player has its window open it stays, and it ends once the window is iconified.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "updaterServices.h"

#include <unistd.h>

#include <string>

namespace
{
const std::string ENDS = "The game is up to date: the background launcher ends";
} // namespace

// A first installation and a start that finds the game current both end the launcher by itself, after
// the seeding time, with the job stopped in order and the settings saved, as a window close does.
TEST_F(HovlanTest, backgroundLauncherEndsOnceTheGameIsUpToDate)
{
  UpdaterServices services;
  ASSERT_TRUE(services.publish(1)) << services.problem;
  const std::string program = installLauncherIn(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), settings_seeding(2));
  for (const char *run : {"installs version 1", "finds version 1 current"})
  {
    SCOPED_TRACE(run);
    auto launcher = start(program, {"-background", "-dontrunpravel"}, services.environment());
    EXPECT_EQ(exit_code(launcher->wait(90000)), 0) << logOf(program, launcher->pid());
    std::string why;
    EXPECT_TRUE(services.gameMatches(1, &why)) << why;
    const std::string log = logOf(program, launcher->pid());
    const size_t seeding = log.find("seeding for 2 s before the launcher ends");
    const size_t ends = log.find(ENDS);
    EXPECT_NE(seeding, std::string::npos) << log;
    EXPECT_NE(ends, std::string::npos) << log;
    EXPECT_LT(seeding, ends) << log;
    EXPECT_LT(ends, log.find("Stopping libupdater...")) << log;
    EXPECT_NE(log.find("Stopped for "), std::string::npos) << log;
  }
}

// The player brings the background window up (a second start raises it) while the game downloads:
// the launcher stays once the game is up to date while the window is open, and ends when the player
// iconifies it. The web seed is held still until the window is up, so the download ends after that.
TEST_F(HovlanTest, backgroundLauncherStaysWhileItsWindowIsOpen)
{
  UpdaterServices services;
  ASSERT_TRUE(services.publish(1)) << services.problem;
  services.holdWebSeed(true);
  const std::string program = installLauncherIn(services.gameFolder());
  installProbedPages(services.gameFolder());
  test_files::write_file(services.file("settings.blk"), settings_seeding(1));
  auto launcher = start(program, {"-background", "-dontrunpravel"}, services.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine));
  auto second = startBeside(program, {"-dontrunpravel"}, services.environment());
  EXPECT_EQ(exit_code(second->wait(20000)), 255);
  ASSERT_TRUE(waitLog(program, launcher->pid(), "The launcher window is open")) << logOf(program, launcher->pid());
  std::string why;
  ASSERT_FALSE(services.gameMatches(1, &why)) << "the download ended before the window was open";
  services.holdWebSeed(false);

  ASSERT_TRUE(waitLog(program, launcher->pid(), "the launcher stays while its window is open", 90000))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(services.gameMatches(1, &why)) << why;
  // Long past the seeding time, it still runs, showing the game up to date.
  sleep(3);
  EXPECT_TRUE(launcher->running());
  EXPECT_EQ(logOf(program, launcher->pid()).find(ENDS), std::string::npos);
  PageView upToDate;
  EXPECT_TRUE(waitViews(
      program, launcher->pid(),
      [](const std::vector<PageView> &views)
      { return !views.empty() && views.back().stage == "The game is up to date"; },
      upToDate, kTestWaitMs))
      << logOf(program, launcher->pid());
  EXPECT_TRUE(screenshotOf(window, upToDate, "hovlan-background-open-up-to-date"));

  ASSERT_EQ(testRunProgram({"xdotool", "windowminimize", std::to_string(window)}), 0);
  EXPECT_EQ(exit_code(launcher->wait(30000)), 0) << logOf(program, launcher->pid());
  const std::string log = logOf(program, launcher->pid());
  EXPECT_NE(log.find("The launcher window is iconified"), std::string::npos) << log;
  EXPECT_NE(log.find(ENDS), std::string::npos) << log;
}
