// The launcher program from start to exit: the dated log with its version line, the order of the
// services it starts and stops (Steam, here the stand-in library beside the program, and the download
// job the app page starts among them), the settings saved on exit, the window shown iconified (its
// game's download held, from the loopback services of the updater tests), no display, the app page
// found in folders whose names are not plain URL text.
#include "hovlanFixture.h"

#include "fakeSteam/fakeSteamLibrary.h"
#include "support/net/TestChildProcess.h"
#include "support/testFiles.h"
#include "support/testWait.h"
#include "support/textOrder.h"
#include "updaterServices.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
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
  EXPECT_TRUE(screenshotPainted("hovlan-launcher-window"));
  // The page's timer lets Steam run its callbacks while the window is open: its first call comes a
  // moment after the page's start-up script.
  EXPECT_TRUE(
      testWaitFor(kTestWaitMs, [&] { return count_of(steamCalls(launcher->pid()), "RunCallbacks") > 0; }))
      << output();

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
  EXPECT_GT(count_of(calls, "RunCallbacks"), 0);
  // The job stops after Steam: the library's echo and the log's copy share the standard error.
  EXPECT_TRUE(test_in_order(output(), {fake_steam_echo_prefix(launcher->pid()) + "Shutdown",
                                       "Stopping libupdater...", "Stopped for "}));
  EXPECT_EQ(log.find("Will check if another instance"), std::string::npos) << "--no-check skips the scan";
  struct stat settings;
  EXPECT_EQ(stat(temp_.file("app/settings.blk").c_str(), &settings), 0)
      << "the configuration is saved on exit";
}

TEST_F(HovlanTest, appPageLoadsFromFoldersWhoseNamesLookLikeUrlEscapes)
{
  // The bootstrap page finds scapp.zip through a file:// address made from the launcher's folder: a
  // '%' with two hex digits, a '#', blanks or Cyrillic letters in it must stay part of the path. The
  // first folder's window is shown alone for the screenshot; the others run side by side (each
  // folder holds its own copy of the program, so none is a second instance).
  const char *const folders[] = {"My%20Game", "Игры 100%25", "a#b c", "%zz?"};
  std::vector<std::string> programs;
  std::vector<std::unique_ptr<Launched>> launchers;
  std::vector<unsigned long> windows;
  for (const char *name : folders)
  {
    programs.push_back(installLauncher(name));
    launchers.push_back(start(programs.back()));
    if (launchers.size() > 1) continue;
    windows.push_back(waitWindow(launchers[0]->pid()));
    ASSERT_NE(windows[0], 0u);
    ASSERT_TRUE(waitLog(programs[0], launchers[0]->pid(), kDownloadJobLine))
        << logOf(programs[0], launchers[0]->pid());
    EXPECT_TRUE(screenshotPainted("hovlan-percent-folder")) << "the app page was not painted";
  }
  for (size_t i = 0; i < launchers.size(); ++i)
  {
    SCOPED_TRACE(folders[i]);
    if (i > 0) windows.push_back(waitWindow(launchers[i]->pid()));
    ASSERT_NE(windows[i], 0u);
    // The app page's start-up script asks for the download; the bootstrap page would stay on "Could
    // not load essential files".
    EXPECT_TRUE(waitLog(programs[i], launchers[i]->pid(), kDownloadJobLine))
        << logOf(programs[i], launchers[i]->pid());
    EXPECT_TRUE(testWaitFor(
        kTestWaitMs,
        [&] { return xprop(windows[i], "_NET_WM_NAME").find("Vornak Launcher") != std::string::npos; }))
        << xprop(windows[i], "_NET_WM_NAME");
  }
  for (size_t i = 0; i < launchers.size(); ++i)
  {
    closeWindow(windows[i]);
    EXPECT_EQ(exit_code(launchers[i]->wait(20000)), 0) << folders[i];
  }
}

// A background launcher ends once its run has ended: here the game's download stands still (its web
// seed held), so the run lasts the minute.
TEST_F(HovlanTest, backgroundStartIsIconicAndStaysQuietForAMinute)
{
  UpdaterServices services;
  ASSERT_TRUE(services.publish(1)) << services.problem;
  services.holdWebSeed(true);
  const std::string program = installLauncherIn(services.gameFolder());
  test_files::write_file(services.file("settings.blk"),
                         "game{\n  project:t=\"game\"\n}\ndownload{\n  no_dht:b=yes\n  no_utp:b=yes\n}\n");
  auto launcher = start(program, {"-background"}, services.environment());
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

TEST_F(HovlanTest, dmmTokenLeavesArgumentsAndEnvironmentBeforeTheDisplayIsOpened)
{
  // A display server that takes the connection and never answers: the launcher stays in the display's
  // opening, where GTK start-up takes its time on a real one. Every local user can read a process's
  // arguments; the token must be gone from them (and from its environment block) by then.
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(server, 4), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);
  const int display = ntohs(address.sin_port) - 6000; // X displays listen on TCP port 6000 + number
  ASSERT_GT(display, 0);

  const std::string program = installLauncher("app");
  auto launcher = start(program, {"/viewer_id=7", "/onetime_token=arg-7f3a9c"},
                        {"DISPLAY=127.0.0.1:" + std::to_string(display), "WAYLAND_DISPLAY=", "DMM_USER_ID=8",
                         "DMM_TOKEN=env-7f3a9c"});
  pollfd waiting{server, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 20000), 1) << "the launcher never tried the display";
  const int connection = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_GE(connection, 0);

  const std::string proc = "/proc/" + std::to_string(launcher->pid());
  const std::string cmdline = test_files::read_file(proc + "/cmdline");
  EXPECT_EQ(cmdline.find("7f3a9c"), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find("/onetime_token=xxxxxxxxxx"), std::string::npos) << cmdline;
  EXPECT_EQ(test_files::read_file(proc + "/environ").find("7f3a9c"), std::string::npos);
  EXPECT_TRUE(launcher->running()) << "the launcher should still wait for the display";
  launcher.reset();
  if (connection >= 0) close(connection);
  close(server);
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
