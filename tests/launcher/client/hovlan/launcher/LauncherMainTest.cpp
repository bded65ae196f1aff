// uimain with a headless window, run in a child process (it sets up the process's log and state):
// the order of the services it starts and stops, Steam among them (the stand-in Steam library built
// for the Steam support's tests, or no library at all), crash reporting armed while the window runs
// and disarmed after, the download job the page starts (over a stand-in of the updater driver)
// reporting to the window's page and stopped at shutdown, the exit codes without a display and
// without a window, a page slow to come and one that never pings the watchdog, and a shutdown that
// outlasts the watchdog. The child writes its log beside the test program.
#include "hovlan/launcher/launcherMain.h"
#include "hovlan/launcher/launcherWatchdog.h"
#include "hovlan/pageHost/HeadlessPageHost.h"
#include "hovlan/steam/steamApi.h"

#include "downloadJob/stubDriver.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/mainThread.h"
#include "fakeSteam/fakeSteamLibrary.h"
#include "support/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/textOrder.h"
#include "testPaths.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "updater/tsUpdater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <glib.h>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

namespace
{
// Steam's calls of a start-up followed by a shutdown.
const std::vector<std::string> STEAM_RUN = {"Init", "SetOverlayNotificationPosition:1", "Shutdown"};

// The current action of SIGSEGV: the crash handler's while crash reporting is armed.
void *segv_action()
{
  struct sigaction action = {};
  sigaction(SIGSEGV, nullptr, &action);
  return reinterpret_cast<void *>(action.sa_handler);
}

// Whether crash reporting was armed when the window was made; set in the child.
bool armed_at_window = false;
// Whether Steam had been shut down when the download job was stopped; set in the child.
bool steam_shut_down_at_stop = false;

// The window of the test: a headless host whose loop plays the app page. The page pings the watchdog
// first, as the app page does once it has come; by default it then asks for a download and runs the
// page's calls until the job has reported a stage to it, then ends with 0.
class PlayingPageHost : public PageHost
{
public:
  void registerNative(std::string name, int argc, NativeHandler handler) override
  {
    host_.registerNative(std::move(name), argc, std::move(handler));
  }
  void invoke(const ScriptValue &function, ScriptArgs args) override
  {
    host_.invoke(function, std::move(args));
  }
  void release(const ScriptValue &function) override { host_.release(function); }
  bool load(const std::string &url) override { return host_.load(url); }
  void show(bool minimized) override { host_.show(minimized); }
  void present(const std::string &startupId) override { host_.present(startupId); }
  void quit(int code) override { host_.quit(code); }
  int run() override
  {
    if (pingsAtOnce()) host_.call("pingWatchdog", {});
    return play(host_);
  }
  // Whether the page pings the watchdog before it plays.
  virtual bool pingsAtOnce() const { return true; }

  // What the page does while the window runs; the result is the loop's.
  virtual int play(HeadlessPageHost &host)
  {
    const ScriptValue onProgress = host.makeFunction([this](const ScriptArgs &) { reports_++; });
    const ScriptValue onDone = host.makeFunction([](const ScriptArgs &) {});
    host.call("downloadGame", {ScriptValue::string("galeward"), ScriptValue::string(""), onProgress, onDone,
                               ScriptValue(), ScriptValue(0)});
    for (int i = 0; i < 100 && reports_ == 0; i++) host.waitAndRunPending(100);
    // The stages the page saw, for the test (the host goes before uimain returns).
    page_reports() = reports_;
    ime_handler_while_shown() = get_ime_request_handler();
    return 0;
  }

  static int &page_reports()
  {
    static int reports = 0;
    return reports;
  }
  // The engine's text-input handler while the window ran (Steam's big-picture input when running
  // from Steam).
  static ime_request_handler_t &ime_handler_while_shown()
  {
    static ime_request_handler_t handler = nullptr;
    return handler;
  }

private:
  HeadlessPageHost host_;
  int reports_ = 0;
};

// A page that asks for its game to be updated in the background, then closes the window.
class RegisteringPageHost final : public PlayingPageHost
{
public:
  int play(HeadlessPageHost &host) override
  {
    host.call("enableBgUpdate", {ScriptValue(true), ScriptValue::string("galeward"), ScriptValue::string(""),
                                 host.makeFunction([](const ScriptArgs &) {})});
    return 0;
  }
};

// A page whose run ends before the player closes the window: it asks for a download, runs the page's
// calls until onDone has come, then the window closes (the loop ends with 0).
class ClosedAfterTheEndPageHost final : public PlayingPageHost
{
public:
  int play(HeadlessPageHost &host) override
  {
    bool done = false;
    const ScriptValue onProgress = host.makeFunction([](const ScriptArgs &) {});
    const ScriptValue onDone = host.makeFunction([&done](const ScriptArgs &) { done = true; });
    host.call("downloadGame", {ScriptValue::string("galeward"), ScriptValue::string(""), onProgress, onDone,
                               ScriptValue(), ScriptValue(0)});
    for (int i = 0; i < 100 && !done; i++) host.waitAndRunPending(100);
    return 0;
  }
};

// The log of this process beside the test program (empty when there is none), read at the path the
// process opened: the folder keeps the logs of earlier test processes, and one of them may have had
// the same process id.
std::string own_log()
{
  const std::string folder = tsPathJoin(tsPathGetParent(tsGetExePath()), ".launcher_log");
  const std::string suffix = "_" + std::to_string(getpid()) + ".txt";
  const std::string path = get_log_file_path();
  return path.starts_with(folder + "/") && path.ends_with(suffix) ? test_files::read_file(path)
                                                                  : std::string();
}

// Runs uimain in a child with the platform and a stand-in of the updater driver whose runs wait for
// the stop; with steam, init finds the stand-in Steam library, else no library at all. check tells in
// the child whether everything went as expected. The child's exit code is 0 when uimain returned the
// expected code, made exactly the expected start-up and shutdown calls of Steam (steamCalls, see
// steam_lifecycle_calls), had crash reporting armed when the window was made (armed) and left it
// disarmed, and check held, else 1 (the reason on standard error).
int run_uimain(std::vector<std::string> args, const LauncherPlatform &platform, int expected, bool steam,
               const std::vector<std::string> &steamCalls,
               const std::function<bool(const StubDriver &driver)> &check = {}, bool armed = true,
               const StubDriver::Script &script = {})
{
  return testRunInChild(
      [&]
      {
        std::vector<char *> argv{const_cast<char *>("hovlan")};
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        FakeSteamLibrary fake(kFakeSteamBeside);
        fake.configure();
        TestTempDir noLibrary;
        ScopedSteamLibraryFolder place(steam ? std::string(kFakeSteamBesideFolder) : noLibrary.path() + "/");
        void *const before = segv_action();
        LauncherPlatform watched = platform;
        watched.makeWindow = [&platform, before](const PageHostConfig &config, std::string *error)
        {
          armed_at_window = segv_action() != before;
          return platform.makeWindow(config, error);
        };
        StubDriver driver;
        driver.setScript(
            [&fake](StubDriver &d, const Argv &, IUpdaterCallback &callback)
            {
              callback.onStage(UPDATER_CHECKING_FAST);
              const bool stopped = d.waitStopped();
              // The launcher's thread waits for this run now: it makes no Steam call meanwhile.
              const std::vector<std::string> calls = steam_lifecycle_calls(fake.journal());
              steam_shut_down_at_stop = std::find(calls.begin(), calls.end(), "Shutdown") != calls.end();
              return stopped ? 4 : 0;
            });
        if (script) driver.setScript(script);
        const int code = uimain(int(argv.size() - 1), argv.data(), watched);
        const std::vector<std::string> calls = steam_lifecycle_calls(fake.journal());
        if (code != expected) fprintf(stderr, "uimain returned %d\n", code);
        if (calls != steamCalls)
          fprintf(stderr, "other Steam calls: %s\n", testing::PrintToString(calls).c_str());
        if (armed_at_window != armed)
          fprintf(stderr, "crash reporting armed at the window: %d\n", armed_at_window);
        if (segv_action() != before) fprintf(stderr, "crash reporting left armed\n");
        const bool checked = !check || check(driver);
        return code == expected && calls == steamCalls && armed_at_window == armed &&
                       segv_action() == before && checked
                   ? 0
                   : 1;
      },
      60000);
}
} // namespace

TEST(LauncherMainTest, startupAndShutdownOrderAndExitCodes)
{
  LauncherPlatform headless;
  headless.openDisplay = [](std::string *) { return true; };
  headless.makeWindow = [](const PageHostConfig &, std::string *)
  { return std::unique_ptr<PageHost>(std::make_unique<PlayingPageHost>()); };
  // The page's download reaches the job, whose reports reach the page; the shutdown stops the job
  // after Steam, and the log holds the lines in order.
  const auto jobRanAndStopped = [](const std::vector<std::string> &lines)
  {
    return [lines](const StubDriver &driver)
    {
      const std::string log = own_log();
      const bool ok = driver.projects() == std::vector<std::string>{"galeward"} && driver.stops() >= 1 &&
                      PlayingPageHost::page_reports() >= 1 && test_in_order(log, lines);
      if (!ok)
        fprintf(stderr, "the job: %zu runs, %d stops, %d reports; log:\n%s\n", driver.runs().size(),
                driver.stops(), PlayingPageHost::page_reports(), log.c_str());
      return ok;
    };
  };

  // Running from Steam: Steam is started before the window, offers its text input while the window
  // runs, and is shut down before the job is stopped.
  const auto fromSteam =
      jobRanAndStopped({"Running from steam - appId 7001", "Stopping libupdater...", "Stopped for "});
  EXPECT_EQ(run_uimain({"--no-check", "-background"}, headless, 0, true, STEAM_RUN,
                       [&fromSteam](const StubDriver &driver)
                       {
                         if (!steam_shut_down_at_stop) fprintf(stderr, "the job was stopped before Steam\n");
                         if (PlayingPageHost::ime_handler_while_shown() != &steamapi::show_gamepad_text_input)
                           fprintf(stderr, "no Steam text input while the window ran\n");
                         return fromSteam(driver) && steam_shut_down_at_stop &&
                                PlayingPageHost::ime_handler_while_shown() ==
                                    &steamapi::show_gamepad_text_input;
                       }),
            0);

  // Without the library: one line at start-up, and the run goes on as before.
  const auto withoutSteam = jobRanAndStopped(
      {"Executable version: ", "Running NOT from steam - couldn't load library libsteam_api.so",
       "Stopping libupdater...", "Stopped for "});
  EXPECT_EQ(run_uimain({"--no-check", "-background"}, headless, 0, false, {},
                       [&withoutSteam](const StubDriver &driver) {
                         return withoutSteam(driver) && PlayingPageHost::ime_handler_while_shown() == nullptr;
                       }),
            0);

  LauncherPlatform noWindow = headless;
  noWindow.makeWindow = [](const PageHostConfig &, std::string *error)
  {
    *error = "refused by the test";
    return std::unique_ptr<PageHost>();
  };
  // Without a window no job ran; the shutdown still shuts Steam down and asks the driver to stop.
  EXPECT_EQ(run_uimain({"--no-check"}, noWindow, -2, true, STEAM_RUN,
                       [](const StubDriver &driver) { return driver.runs().empty() && driver.stops() == 1; }),
            0);

  LauncherPlatform noDisplay = headless;
  noDisplay.openDisplay = [](std::string *error)
  {
    *error = "no display in the test";
    return false;
  };
  EXPECT_EQ(run_uimain({}, noDisplay, 1, true, {}, {}, false), 0);
}

// A background launcher whose last run failed tells the agent so with its exit code, also when the
// player closes its window; a launcher the player started, or a run that completed, ends with 0.
TEST(LauncherMainTest, aBackgroundLauncherWhoseRunFailedEndsWith2WhenItsWindowCloses)
{
  LauncherPlatform closedAfterTheEnd;
  closedAfterTheEnd.openDisplay = [](std::string *) { return true; };
  closedAfterTheEnd.makeWindow = [](const PageHostConfig &, std::string *)
  { return std::unique_ptr<PageHost>(std::make_unique<ClosedAfterTheEndPageHost>()); };
  const StubDriver::Script fails = [](StubDriver &, const Argv &, IUpdaterCallback &callback)
  {
    callback.onError(UPDATER_ERROR_TSP_DOWNLOAD, "404");
    return 4;
  };
  const StubDriver::Script completes = [](StubDriver &, const Argv &, IUpdaterCallback &) { return 0; };
  const std::string failedLine = "The update failed: the launcher ends with exit code 2";
  const struct
  {
    const char *what;
    std::vector<std::string> args;
    StubDriver::Script script;
    int code;
  } cases[] = {
      {"a background run that failed", {"--no-check", "-background"}, fails, 2},
      {"a failed run of a launcher the player started", {"--no-check"}, fails, 0},
      {"a background run that completed", {"--no-check", "-background"}, completes, 0},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_uimain(
                  c.args, closedAfterTheEnd, c.code, false, {},
                  [&](const StubDriver &)
                  {
                    const bool logged = own_log().find(failedLine) != std::string::npos;
                    if (logged != (c.code == 2)) fprintf(stderr, "the log:\n%s\n", own_log().c_str());
                    return logged == (c.code == 2);
                  },
                  true, c.script),
              0);
  }
}

// A page whose web process is slow to come up: for longer than the watchdog's limit nothing pings it,
// while the UI loop runs; then the page pings and the player closes the window.
class SlowToComePageHost final : public PlayingPageHost
{
public:
  bool pingsAtOnce() const override { return false; }
  int play(HeadlessPageHost &host) override
  {
    const auto comes = std::chrono::steady_clock::now() + std::chrono::seconds(launcher_watchdog_limit + 3);
    while (std::chrono::steady_clock::now() < comes)
    {
      while (g_main_context_iteration(nullptr, FALSE))
      {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    host.call("pingWatchdog", {});
    return 0;
  }
};

TEST(LauncherMainTest, aPageSlowerToComeThanTheWatchdogsLimitIsNoHang)
{
  // Until the page has pinged the watchdog once, the UI loop keeps it quiet: a slow web process (a
  // loaded machine at login) is no hung launcher, and a page that never comes is the page host's to
  // report. The run ends as the window's close makes it, with no hang report and no crash question.
  const int code = testRunInChild(
      []
      {
        TestTempDir data;
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // Should the crash question be asked, its child (this test program) runs no test.
        setenv("GTEST_FILTER", "-*", 1);
        launcher_watchdog_limit = 2;
        LauncherPlatform headless;
        headless.openDisplay = [](std::string *) { return true; };
        headless.makeWindow = [](const PageHostConfig &, std::string *)
        { return std::unique_ptr<PageHost>(std::make_unique<SlowToComePageHost>()); };
        char *argv[] = {const_cast<char *>("hovlan"), const_cast<char *>("--no-check"), nullptr};
        return uimain(2, argv, headless) == 0 ? 0 : 3;
      },
      60000);
  EXPECT_EQ(code, 0);
}

// A page that comes up (reports in) and never pings the watchdog: its script failed before it began.
// The loop runs until the launcher ends it, unless the page's end comes first: the player closes the
// window (the loop ends with 0), or a SIGTERM arrives.
class NeverPingingPageHost final : public PlayingPageHost
{
public:
  enum class End
  {
    Launcher, // the launcher ends the loop
    Closed,   // the player closes the window
    Signal,   // a SIGTERM comes
  };
  NeverPingingPageHost(PageHostConfig config, End end) : config_(std::move(config)), end_(end) {}
  bool pingsAtOnce() const override { return false; }
  int play(HeadlessPageHost &host) override
  {
    if (config_.pageReportedIn) config_.pageReportedIn();
    if (end_ == End::Closed) return 0;
    if (end_ == End::Signal) raise(SIGTERM);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!host.quitCalled() && std::chrono::steady_clock::now() < bound)
    {
      while (g_main_context_iteration(nullptr, FALSE))
      {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return host.run();
  }

private:
  PageHostConfig config_;
  End end_;
};

TEST(LauncherMainTest, aLauncherWhosePageNeverPingsEndsWithoutItsPage)
{
  // A page that is up but never pings ends the launcher once the bound of its first ping has passed
  // (here 4 s, past the watchdog's 2 s, which files no hang report meanwhile), as damaged files do:
  // exit code 254 (uimain's -2) and the box (logged: there is no display here), which a background
  // launcher leaves out. A window closed, or a SIGTERM, before the first ping ends the launcher as
  // that close does, without the box, and with 254 as well: the run it was started for never began.
  using End = NeverPingingPageHost::End;
  const std::string overdue = "The launcher's page has not pinged the watchdog within 4 s of coming up";
  const std::string box = "os_message_box(Could not load essential files. Reinstall application if the "
                          "problem persists., The Launcher, ";
  const struct
  {
    const char *what;
    End end;
    bool background;
    std::vector<std::string> logged;
    std::vector<std::string> notLogged;
  } cases[] = {
      {"the bound passes", End::Launcher, false, {overdue, box}, {}},
      {"the bound passes in the background", End::Launcher, true, {overdue}, {box}},
      {"the window closes first", End::Closed, false, {}, {overdue, box}},
      {"a SIGTERM comes first", End::Signal, false, {"Received SIGTERM: closing the launcher"}, {overdue, box}},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    const int code = testRunInChild(
        [&c]
        {
          TestTempDir data;
          setenv("XDG_DATA_HOME", data.path().c_str(), 1);
          setenv("VORNAK_TEST_PAGE_EXTENSION_WAIT_MS", "4000", 1);
          unsetenv("DISPLAY");
          unsetenv("WAYLAND_DISPLAY");
          // Should the crash question be asked, its child (this test program) runs no test.
          setenv("GTEST_FILTER", "-*", 1);
          launcher_watchdog_limit = 2;
          LauncherPlatform headless;
          headless.openDisplay = [](std::string *) { return true; };
          headless.makeWindow = [&c](const PageHostConfig &config, std::string *)
          { return std::unique_ptr<PageHost>(std::make_unique<NeverPingingPageHost>(config, c.end)); };
          std::vector<char *> argv{const_cast<char *>("hovlan"), const_cast<char *>("--no-check")};
          if (c.background) argv.push_back(const_cast<char *>("-background"));
          argv.push_back(nullptr);
          const int result = uimain(int(argv.size() - 1), argv.data(), headless);
          const std::string log = own_log();
          bool ok = result == -2;
          std::vector<std::string> logged = c.logged;
          logged.push_back("The launcher ends without its page: exit code 254");
          for (const std::string &line : logged) ok = ok && log.find(line) != std::string::npos;
          std::vector<std::string> notLogged = c.notLogged;
          notLogged.push_back("Watchdog hasn't been pinged");
          for (const std::string &line : notLogged) ok = ok && log.find(line) == std::string::npos;
          if (!ok) fprintf(stderr, "uimain returned %d; the log:\n%s\n", result, log.c_str());
          return ok ? 0 : 1;
        },
        60000);
    EXPECT_EQ(code, 0);
  }
}

TEST(LauncherMainTest, aShutdownThatOutlastsTheWatchdogEndsWith100WithoutAHangReport)
{
  // The page's background registration waits for the agents' lock, which another holder keeps: the
  // shutdown waits for it past the watchdog's limit, with the page long gone. That is no hung page:
  // the process ends with 100 after flushing its log, and no hang report, no crash question.
  const int code = testRunInChild(
      []
      {
        TestTempDir data;
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // Should the crash question be asked, its child (this test program) runs no test.
        setenv("GTEST_FILTER", "-*", 1);
        const std::string lockFolder = data.path() + "/Vornak/VnAgent";
        tsCreateFolderTree(lockFolder);
        const int held = open((lockFolder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (held < 0 || flock(held, LOCK_EX) != 0) return 2;
        launcher_watchdog_limit = 2;
        LauncherPlatform headless;
        headless.openDisplay = [](std::string *) { return true; };
        headless.makeWindow = [](const PageHostConfig &, std::string *)
        { return std::unique_ptr<PageHost>(std::make_unique<RegisteringPageHost>()); };
        char *argv[] = {const_cast<char *>("hovlan"), const_cast<char *>("--no-check"), nullptr};
        return uimain(2, argv, headless) == 0 ? 3 : 4; // the registration gave up before the watchdog
      },
      60000);
  EXPECT_EQ(code, 100);
}
