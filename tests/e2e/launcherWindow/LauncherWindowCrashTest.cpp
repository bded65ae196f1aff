// The launcher's crash reporting with the real window and a page, each case in a death-test child: a
// test native the page calls crashes the UI thread, and a page that stops pinging lets the watchdog
// (its seconds given by the test) report a hang with the UI thread parked in its loop. Either way the
// dump lies in the log folder, the recording sender gets the report, the question is asked (the crash
// tests' helper, as the launcher executable, answers No) and the process ends with 1.
#include "windowTestSupport.h"

#include "hovlan/launcher/LauncherWindow.h"
#include "hovlan/launcher/crashReporting.h"
#include "hovlan/launcher/internal/crashRestart.h"
#include "hovlan/launcher/launcherWatchdog.h"

#include "hovlan/launcher/common/datedLogFile.h"
#include "prog/gameLibs/breakpad/binder/binderTestSupport.h"
#include "support/scopedEnv.h"
#include "support/watchdogFakeTicks.h"
#include "testPaths.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace
{
// Names the folder the test shares with its death-test child, which runs the test again from the
// start in a fresh process with the test's environment.
constexpr const char *SHARED_FOLDER_VAR = "VN_TEST_CRASH_FOLDER";

// The test native's work: a write through a null pointer the compiler cannot see coming.
int *volatile crash_target = nullptr;
__attribute__((noinline)) void crash_in_native_call()
{
  *crash_target = 1;
}

class LauncherWindowCrashTest : public PageHostWindowTest
{
protected:
  static void SetUpTestSuite()
  {
    // Each child starts clean: no toolkit state or web process forked from this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PageHostWindowTest::SetUpTestSuite();
  }

  // In the test: the shared folder with "dir with blanks/hovlan" (the helper) beside the recording
  // sender "dumpsend", the question answered No, and the child's temporary files below it, so that
  // what the crashed child leaves goes with the test's folder. In the child: the same folder.
  void SetUp() override
  {
    if (const char *folder = getenv(SHARED_FOLDER_VAR))
    {
      shared_ = folder;
      PageHostWindowTest::SetUp();
      return;
    }
    PageHostWindowTest::SetUp();
    shared_ = temp_.file("shared");
    ASSERT_EQ(mkdir(shared_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((shared_ + "/dir with blanks").c_str(), 0700), 0);
    ASSERT_EQ(symlink(kCrashHelper, exe().c_str()), 0);
    ASSERT_EQ(symlink(kDumpsendStub, (shared_ + "/dir with blanks/dumpsend").c_str()), 0);
    const std::pair<const char *, std::string> vars[] = {
        {SHARED_FOLDER_VAR, shared_},
        {"TMPDIR", shared_},
        {"VN_DUMPSEND_RECORD", shared_ + "/sender.rec"},
        {"VN_CRASH_ANSWER", "no"},
        {"VORNAK_CRASH_SUBMIT_URL", "http://127.0.0.1:9/submit"},
    };
    for (const auto &v : vars) env_.push_back(std::make_unique<ScopedEnv>(v.first, v.second.c_str()));
  }

  std::string exe() const { return shared_ + "/dir with blanks/hovlan"; }
  std::string logs() const { return shared_ + "/logs"; }

  // In the child: opens the dated log in the shared log folder and arms crash reporting for the stand-in
  // executable on this (the UI) thread, as start-up does.
  void armCrashReporting()
  {
    setup_dated_log_file(".logs", "txt", {"-log_dir", logs()});
    crash_detail::init_crash_reporting_for(exe());
  }

  // In the child: packs the test pages, shows the page in the launcher's window (with the test's own
  // natives added by `natives`) and runs the UI loop until the page has reported; the child ends with
  // 5 when the page does not load, 6 when it does not report.
  void showPage(const char *page, const std::function<void(PageHost &)> &natives = {})
  {
    packTestPages(programFolder_);
    PageHost &host = makeHost();
    window_ = std::make_unique<LauncherWindow>(host);
    if (natives) natives(host);
    if (!host.load(pageUrl(page))) _exit(5);
    host.show(false);
    if (!runUntil([&] { return !reports_.empty(); })) _exit(6);
  }

  std::vector<std::string> dumps() const { return files_with_suffix(logs(), ".dmp"); }
  std::string logText() const
  {
    std::string text;
    for (const std::string &f : files_with_suffix(logs(), ".txt")) text += read_whole(f);
    return text;
  }

  std::string shared_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<LauncherWindow> window_;
};
} // namespace

TEST_F(LauncherWindowCrashTest, crashInANativeCallOfThePageIsReported)
{
  EXPECT_EXIT(
      {
        armCrashReporting();
        showPage("crash.htm",
                 [](PageHost &host)
                 {
                   host.registerNative("crashInNative", 0,
                                       [](const ScriptArgs &)
                                       {
                                         crash_in_native_call();
                                         return ScriptValue(true);
                                       });
                 });
        runFor(20000);
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "");

  ASSERT_EQ(dumps().size(), 1u);
  const std::string lldb = lldb_on_dump(dumps()[0], {"bt"}, shared_ + "/lldb.txt");
  EXPECT_NE(lldb.find("crash_in_native_call"), std::string::npos) << lldb;
  const std::vector<std::string> args = wait_sender_record(shared_ + "/sender.rec");
  std::vector<std::string> keys = {"Version", "ProductName", "BuildID", "StartupTime", "ReleaseChannel", "Hang",
                                   "CrashTime", "log", "url", "useragent", "silent", "systemid", "uid",
                                   "dump_id", "dump_dir"};
  if (sender_value(args, "systemid") == "<missing>") keys.erase(std::find(keys.begin(), keys.end(), "systemid"));
  EXPECT_EQ(sender_keys(args), keys);
  EXPECT_EQ(sender_value(args, "ProductName"), "Hovlan");
  EXPECT_EQ(sender_value(args, "Version"), "2.3.4.5");
  EXPECT_EQ(sender_value(args, "Hang"), "0");
  EXPECT_EQ(sender_value(args, "dump_dir"), logs() + "/");
  EXPECT_NE(logText().find("Crash question answered 2"), std::string::npos) << logText();
}

TEST_F(LauncherWindowCrashTest, pageThatStopsPingingGivesAHangReport)
{
  EXPECT_EXIT(
      {
        armCrashReporting();
        FakeTicks ticks;
        TsWatchdog dog(2, &ticks);
        dog.failureCallback = &app::watchdog_report_hang;
        launcher_watchdog = &dog;
        dog.start();
        if (!ticks.tick()) _exit(3); // a second passes before the page loads
        showPage("hang.htm");
        if (dog.ticks != 0) _exit(7); // the page's pings did not reach the watchdog
        for (int i = 0; i < 2; i++)
          if (!ticks.tick()) _exit(3);
        ticks.lastTick(); // the third second without a ping
        runFor(20000);    // the UI thread in its loop, to be parked there
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "");

  ASSERT_EQ(dumps().size(), 1u);
  EXPECT_EQ(sender_value(wait_sender_record(shared_ + "/sender.rec"), "Hang"), "1");
  // The breakpoint on the watchdog thread, and the UI thread's stack in its loop.
  const std::string lldb = lldb_on_dump(dumps()[0], {"bt all"}, shared_ + "/lldb.txt");
  EXPECT_NE(lldb.find("stop reason = signal SIGTRAP"), std::string::npos) << lldb;
  EXPECT_NE(lldb.find("WebPageHost::run"), std::string::npos) << lldb;
  EXPECT_EQ(logText().find("did not stop"), std::string::npos) << "the UI thread was not parked";
  EXPECT_NE(logText().find("Crash question answered 2"), std::string::npos) << logText();
}
