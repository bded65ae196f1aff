// uimain with a headless window, run in a child process (it sets up the process's log and state):
// the order of the services it starts and stops, crash reporting armed while the window runs and
// disarmed after, the download job the page starts (over a stand-in of the updater driver) reporting
// to the window's page and stopped at shutdown, and the exit codes without a display and without a
// window. The child writes its log beside the test program.
#include "hovlan/launcher/launcherMain.h"
#include "hovlan/pageHost/HeadlessPageHost.h"
#include "hovlan/standIns/standInCalls.h"

#include "downloadJob/stubDriver.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/textOrder.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "updater/tsUpdater.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

namespace
{
const std::vector<std::string> STARTUP = {"steamapi::init()", "steamapi::set_overlay_notification_position(1)"};
const std::vector<std::string> SHUTDOWN = {"steamapi::shutdown()"};

// The current action of SIGSEGV: the crash handler's while crash reporting is armed.
void *segv_action()
{
  struct sigaction action = {};
  sigaction(SIGSEGV, nullptr, &action);
  return reinterpret_cast<void *>(action.sa_handler);
}

// Whether crash reporting was armed when the window was made; set in the child.
bool armed_at_window = false;

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The window of the test: a headless host whose loop plays the app page. It asks for a download and
// runs the page's calls until the job has reported a stage to it, then ends with 0.
class PlayingPageHost final : public PageHost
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
    const ScriptValue onProgress = host_.makeFunction([this](const ScriptArgs &) { reports_++; });
    const ScriptValue onDone = host_.makeFunction([](const ScriptArgs &) {});
    host_.call("downloadGame", {ScriptValue::string("galeward"), ScriptValue::string(""), onProgress, onDone,
                                ScriptValue(), ScriptValue(0)});
    for (int i = 0; i < 100 && reports_ == 0; i++) host_.waitAndRunPending(100);
    // The stages the page saw, for the test (the host goes before uimain returns).
    page_reports() = reports_;
    return 0;
  }

  static int &page_reports()
  {
    static int reports = 0;
    return reports;
  }

private:
  HeadlessPageHost host_;
  int reports_ = 0;
};

// The log of this process beside the test program (empty when there is none).
std::string own_log()
{
  const std::string folder = tsPathJoin(tsPathGetParent(tsGetExePath()), ".launcher_log");
  const std::string suffix = "_" + std::to_string(getpid()) + ".txt";
  for (const std::string &path : tsListFiles(folder, "*.txt", false))
    if (path.ends_with(suffix)) return test_files::read_file(path);
  return std::string();
}

// Runs uimain in a child with the platform and a stand-in of the updater driver whose runs wait for
// the stop; check tells in the child whether everything went as expected. The child's exit code is 0
// when uimain returned the expected code, made exactly the expected stand-in calls, had crash
// reporting armed when the window was made (armed) and left it disarmed, and check held, else 1 (the
// reason on standard error).
int run_uimain(std::vector<std::string> args, const LauncherPlatform &platform, int expected,
               const std::vector<std::string> &calls,
               const std::function<bool(const StubDriver &driver)> &check = {}, bool armed = true)
{
  return testRunInChild(
      [&]
      {
        std::vector<char *> argv{const_cast<char *>("hovlan")};
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        clear_stand_in_calls();
        void *const before = segv_action();
        LauncherPlatform watched = platform;
        watched.makeWindow = [&platform, before](const PageHostConfig &config, std::string *error)
        {
          armed_at_window = segv_action() != before;
          return platform.makeWindow(config, error);
        };
        StubDriver driver;
        driver.setScript(
            [](StubDriver &d, const Argv &, IUpdaterCallback &callback)
            {
              callback.onStage(UPDATER_CHECKING_FAST);
              return d.waitStopped() ? 4 : 0;
            });
        const int code = uimain(int(argv.size() - 1), argv.data(), watched);
        if (code != expected) fprintf(stderr, "uimain returned %d\n", code);
        if (stand_in_calls() != calls) fprintf(stderr, "other stand-in calls\n");
        if (armed_at_window != armed) fprintf(stderr, "crash reporting armed at the window: %d\n", armed_at_window);
        if (segv_action() != before) fprintf(stderr, "crash reporting left armed\n");
        const bool checked = !check || check(driver);
        return code == expected && stand_in_calls() == calls && armed_at_window == armed &&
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
  // after Steam.
  const auto jobRanAndStopped = [](const StubDriver &driver)
  {
    const std::string log = own_log();
    const bool ok = driver.projects() == std::vector<std::string>{"galeward"} && driver.stops() >= 1 &&
                    PlayingPageHost::page_reports() >= 1 &&
                    test_in_order(log, {"Stand-in call: steamapi::shutdown()", "Stopping libupdater...", "Stopped for "});
    if (!ok)
      fprintf(stderr, "the job: %zu runs, %d stops, %d reports; log:\n%s\n", driver.runs().size(),
              driver.stops(), PlayingPageHost::page_reports(), log.c_str());
    return ok;
  };
  EXPECT_EQ(
      run_uimain({"--no-check", "-background"}, headless, 0, joined(STARTUP, SHUTDOWN), jobRanAndStopped), 0);

  LauncherPlatform noWindow = headless;
  noWindow.makeWindow = [](const PageHostConfig &, std::string *error)
  {
    *error = "refused by the test";
    return std::unique_ptr<PageHost>();
  };
  // Without a window no job ran; the shutdown still asks the driver to stop.
  EXPECT_EQ(run_uimain({"--no-check"}, noWindow, -2, joined(STARTUP, SHUTDOWN),
                       [](const StubDriver &driver) { return driver.runs().empty() && driver.stops() == 1; }),
            0);

  LauncherPlatform noDisplay = headless;
  noDisplay.openDisplay = [](std::string *error)
  {
    *error = "no display in the test";
    return false;
  };
  EXPECT_EQ(run_uimain({}, noDisplay, 1, {}, {}, false), 0);
}
