// A background run that fails: a launcher started with -background (as the tray agent starts it) whose
// update fails ends as well, with exit code 2, after its error is logged; never while the player has its
// window open.
#include "hovlanFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/testWait.h"
#include "updaterServices.h"

#include <signal.h>

#include <string>
#include <vector>

namespace
{
// The services' project, no DHT nor uTP, seeding one second after a background update.
const char *const kSeedingBriefly = "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n"
                                    "  seed:b=yes\n  bg_seed_seconds:i=1\n}\n";

// The exit code of a launcher whose background run failed.
constexpr int kBackgroundRunFailed = 2;

const std::string FAILED_RUN_ENDS = "The update failed: the background launcher ends";
const std::string NO_MANIFEST = "The update did not finish: The file list of the game could not be downloaded";

class HovlanBgFailureTest : public HovlanTest
{
protected:
  void SetUp() override
  {
    HovlanTest::SetUp();
    program_ = installLauncherIn(services_.gameFolder());
    test_files::write_file(services_.file("settings.blk"), kSeedingBriefly);
  }

  void TearDown() override
  {
    for (pid_t pid : processes_of(program_)) kill(pid, SIGTERM);
    EXPECT_TRUE(testWaitFor(30000, [&] { return processes_of(program_).empty(); }));
    HovlanTest::TearDown();
  }

  // The manifest of the published version is missing from its mirror (404) until it is served again.
  void loseTheManifest() { services_.web().reply("/mirror/game.tsp", {.status = 404}); }

  UpdaterServices services_;
  std::string program_;
};
} // namespace

// The package master names version 1 but its manifest cannot be downloaded: the background launcher
// logs why its update failed and ends with exit code 2, through the shutdown of a window close.
TEST_F(HovlanBgFailureTest, aFailedBackgroundRunEndsTheLauncherAfterLoggingItsError)
{
  ASSERT_TRUE(services_.publish(1)) << services_.problem;
  loseTheManifest();
  auto launcher = start(program_, {"-background", "-dontrunpravel"}, services_.environment());
  EXPECT_EQ(exit_code(launcher->wait(90000)), kBackgroundRunFailed) << logOf(program_, launcher->pid());
  const std::string log = logOf(program_, launcher->pid());
  const size_t why = log.find(NO_MANIFEST), ends = log.find(FAILED_RUN_ENDS);
  EXPECT_NE(why, std::string::npos) << log;
  EXPECT_NE(ends, std::string::npos) << log;
  EXPECT_LT(why, ends) << log;
  EXPECT_LT(ends, log.find("Stopping libupdater...")) << log;
  EXPECT_EQ(log.find("The game is up to date"), std::string::npos) << log;
}

// The player brings the background window up while the manifest request waits at the package master's
// mirror; the request then fails. The launcher stays while the window is open, showing what went wrong,
// and ends with exit code 2 once the player iconifies it.
TEST_F(HovlanBgFailureTest, aFailedBackgroundRunStaysWhileItsWindowIsOpen)
{
  ASSERT_TRUE(services_.publish(1)) << services_.problem;
  TestGate manifestAsked;
  services_.web().reply("/mirror/game.tsp", {.status = 404, .gate = manifestAsked});
  installProbedPages(services_.gameFolder());
  auto launcher = start(program_, {"-background", "-dontrunpravel"}, services_.environment());
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(manifestAsked.waitArrived(kTestProgramWaitMs)) << logOf(program_, launcher->pid());
  auto second = start(program_, {"-dontrunpravel"}, services_.environment());
  EXPECT_EQ(exit_code(second->wait(20000)), 255);
  ASSERT_TRUE(waitLog(program_, launcher->pid(), "The launcher window is open")) << logOf(program_, launcher->pid());
  manifestAsked.release();

  ASSERT_TRUE(waitLog(program_, launcher->pid(), "The update failed; the launcher stays while its window is open",
                      90000))
      << logOf(program_, launcher->pid());
  EXPECT_TRUE(launcher->running());
  EXPECT_TRUE(testWaitFor(kTestWaitMs,
                          [&]
                          {
                            const std::vector<PageView> views = pageViews(program_, launcher->pid());
                            return !views.empty() && views.back().stage.starts_with("The update did not finish");
                          }))
      << logOf(program_, launcher->pid());

  ASSERT_EQ(testRunProgram({"xdotool", "windowminimize", std::to_string(window)}), 0);
  EXPECT_EQ(exit_code(launcher->wait(30000)), kBackgroundRunFailed) << logOf(program_, launcher->pid());
  const std::string log = logOf(program_, launcher->pid());
  EXPECT_NE(log.find("The launcher window is iconified"), std::string::npos) << log;
  EXPECT_NE(log.find(FAILED_RUN_ENDS), std::string::npos) << log;
}
