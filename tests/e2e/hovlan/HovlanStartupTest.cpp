// The launcher program from start to exit: the dated log with its version line, the order of the
// services it starts and stops (Steam, here the stand-in library beside the program, and the download
// job the app page starts among them), the settings saved on exit, the window shown iconified, no
// display.
#include "hovlanFixture.h"

#include "fakeSteam/fakeSteamLibrary.h"
#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "support/textOrder.h"

#include <algorithm>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Steam's calls of a whole run: started, its overlay placed, and shut down.
const std::vector<std::string> FULL_RUN_CALLS = {"Init", "SetOverlayNotificationPosition:1", "Shutdown"};

int count_of(const std::vector<std::string> &calls, const std::string &call)
{
  return int(std::count(calls.begin(), calls.end(), call));
}
} // namespace

TEST_F(HovlanTest, runWritesDatedLogShowsAppPageAndSavesSettingsOnClose)
{
  const std::string program = installLauncher("app");
  installSteam(program);
  auto launcher = start(program, {"--no-check"});
  ASSERT_TRUE(waitLog(program, launcher->pid(), "Executable version: 1.2.3.4"));
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  // The app page has run its start-up script once the download it asked for runs.
  ASSERT_TRUE(waitLog(program, launcher->pid(), kDownloadJobLine));
  sleep(3); // let the page paint
  EXPECT_TRUE(screenshot("hovlan-launcher-window"));

  closeWindow(window);
  const int status = launcher->wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::vector<std::string> logs = logFiles(program);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::regex_match(logs[0], std::regex(R"(\d{4}_\d\d_\d\d_\d\d_\d\d_\d\d_)" +
                                                   std::to_string(launcher->pid()) + R"(\.txt)")))
      << logs[0];
  const std::string log = logOf(program, launcher->pid());
  EXPECT_NE(log.find("Running from steam - appId 7001"), std::string::npos) << log;
  const std::vector<std::string> calls = steamCalls(launcher->pid());
  EXPECT_EQ(steam_lifecycle_calls(calls), FULL_RUN_CALLS) << log;
  // The page's timer lets Steam run its callbacks while the window is open.
  EXPECT_GT(count_of(calls, "RunCallbacks"), 0);
  // The job stops after Steam: the library's echo and the log's copy share the standard error.
  EXPECT_TRUE(test_in_order(output(), {fake_steam_echo_prefix(launcher->pid()) + "Shutdown",
                                       "Stopping libupdater...", "Stopped for "}));
  EXPECT_EQ(log.find("Will check if another instance"), std::string::npos) << "--no-check skips the scan";
  struct stat settings;
  EXPECT_EQ(stat(temp_.file("app/settings.blk").c_str(), &settings), 0)
      << "the configuration is saved on exit";
}

TEST_F(HovlanTest, backgroundStartIsIconicAndStaysQuietForAMinute)
{
  const std::string program = installLauncher("app");
  auto launcher = start(program, {"-background"});
  const unsigned long window = waitWindow(launcher->pid());
  ASSERT_NE(window, 0u);
  EXPECT_NE(xprop(window, "WM_HINTS").find("Initial state is Iconic"), std::string::npos)
      << xprop(window, "WM_HINTS");
  ASSERT_TRUE(waitLog(program, launcher->pid(), "Running in background mode"));
  // Hidden pages may have their timers throttled; the page's watchdog pings must still come.
  sleep(62);
  EXPECT_TRUE(launcher->running());
  EXPECT_EQ(logOf(program, launcher->pid()).find("Watchdog hasn't been pinged"), std::string::npos);
}

TEST_F(HovlanTest, withoutDisplayExitsWithOneAndNoLogFolder)
{
  const std::string program = installLauncher("app");
  auto launcher = std::make_unique<Launched>(program, std::vector<std::string>{}, temp_.file("nodisplay.txt"),
                                             std::vector<std::string>{"DISPLAY=", "WAYLAND_DISPLAY="});
  const int status = launcher->wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  struct stat folder;
  EXPECT_NE(stat(temp_.file("app/.launcher_log").c_str(), &folder), 0);
  const std::string output = test_files::read_file(temp_.file("nodisplay.txt"));
  EXPECT_NE(output.find("hovlan: cannot open the display"), std::string::npos) << output;
}

TEST_F(HovlanTest, fromAReadOnlyFolderTheLauncherStillShowsItsPage)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher as another user";
  // The launcher's folder belongs to root; the launcher runs as nobody, who can only read it.
  chmod(temp_.path().c_str(), 0755);
  const std::string program = installLauncher("app");
  const std::string own = temp_.file("nobody");
  for (const char *sub : {"", "/runtime", "/home"})
  {
    mkdir((own + sub).c_str(), 0700);
    ASSERT_EQ(chown((own + sub).c_str(), 65534, 65534), 0);
  }
  const std::string output = temp_.file("readonly.txt");
  auto launcher = std::make_unique<Launched>(
      program, std::vector<std::string>{}, output,
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + own + "/runtime", "HOME=" + own + "/home",
                               "XDG_DATA_HOME=" + own + "/home/.local/share",
                               "XDG_CONFIG_HOME=" + own + "/home/.config", "XDG_CACHE_HOME=" + own + "/home/.cache"},
      true);
  ASSERT_NE(waitWindow(launcher->pid()), 0u) << test_files::read_file(output);
  // The app page asks for the download once its script runs; there is no log file, only the output.
  EXPECT_TRUE(testWaitFor(
      20000, [&] { return test_files::read_file(output).find(kDownloadJobLine) != std::string::npos; }))
      << test_files::read_file(output);
  struct stat folder;
  EXPECT_NE(stat(temp_.file("app/.launcher_log").c_str(), &folder), 0);
  EXPECT_TRUE(launcher->running());
}
