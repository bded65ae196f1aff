// uimain with a headless window, run in a child process (it sets up the process's log and state):
// the order of the services it starts and stops, crash reporting armed while the window runs and
// disarmed after, the page's functions on the window, and the exit codes without a display and without
// a window. The child writes its log beside the test program.
#include "hovlan/launcher/launcherMain.h"
#include "hovlan/pageHost/HeadlessPageHost.h"
#include "hovlan/standIns/standInCalls.h"

#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace
{
const std::vector<std::string> STARTUP = {"steamapi::init()", "steamapi::set_overlay_notification_position(1)"};
const std::vector<std::string> SHUTDOWN = {"steamapi::shutdown()", "app::stop_libupdater()"};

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

// Runs uimain in a child with the platform; the child's exit code is 0 when uimain returned the
// expected code, made exactly the expected stand-in calls, had crash reporting armed when the window
// was made (armed) and left it disarmed, else 1.
int run_uimain(std::vector<std::string> args, const LauncherPlatform &platform, int expected,
               const std::vector<std::string> &calls, bool armed = true)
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
        const int code = uimain(int(argv.size() - 1), argv.data(), watched);
        return code == expected && stand_in_calls() == calls && armed_at_window == armed &&
                       segv_action() == before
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
  { return std::unique_ptr<PageHost>(std::make_unique<HeadlessPageHost>()); };
  // The loop of the headless window ends at once with 0.
  EXPECT_EQ(run_uimain({"--no-check", "-background"}, headless, 0, joined(STARTUP, SHUTDOWN)), 0);

  LauncherPlatform noWindow = headless;
  noWindow.makeWindow = [](const PageHostConfig &, std::string *error)
  {
    *error = "refused by the test";
    return std::unique_ptr<PageHost>();
  };
  EXPECT_EQ(run_uimain({"--no-check"}, noWindow, -2, joined(STARTUP, SHUTDOWN)), 0);

  LauncherPlatform noDisplay = headless;
  noDisplay.openDisplay = [](std::string *error)
  {
    *error = "no display in the test";
    return false;
  };
  EXPECT_EQ(run_uimain({}, noDisplay, 1, {}, false), 0);
}
