#include "pravel/crashHooks.h"
#include "pravel/pravelMain.h"

#include "pravelTestSupport.h"

#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatal.h"
#include "hovlan/launcher/common/datedLogFile.h"
#include "support/watchdogFakeTicks.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsThread.h"
#include "testPaths.h"

#include <unistd.h>

using pravel::state;

namespace
{
// Crash reporting of a run whose log (and so the dumps) lies in "logs" of the launcher folder, with the
// recording sender stand-in as "dumpsend" beside the executable.
class CrashHooksDeathTest : public PravelTest
{
protected:
  CrashHooksDeathTest()
      : url_("VORNAK_CRASH_SUBMIT_URL", "https://crash.test/submit"),
        record_("VN_DUMPSEND_RECORD", file("sender.rec").c_str())
  {
    tsDeploymentReload();
    EXPECT_EQ(symlink(kDumpsendStub, file("dumpsend").c_str()), 0);
    state().tokens = {"-appid", "game", "/onetime_token=SECRET"};
  }

  // Opens the run's log and turns crash reporting on (in the child of a death test).
  void startReporting()
  {
    setup_dated_log_file(".logs", "txt", {"-log_dir", file("logs")});
    pravel::init_crash_reporting();
  }

  size_t dumps() { return tsListFiles(file("logs"), "*.dmp", false).size(); }

  // The sender's arguments joined with blanks; empty when it did not run within 5 s.
  std::string senderArgs()
  {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 500 && !tsReadFile(file("sender.rec"), bytes); i++) tsSleep(10);
    std::string s(bytes.begin(), bytes.end());
    for (char &c : s)
      if (!c) c = ' ';
    return s;
  }

  ScopedEnv url_, record_;
};
} // namespace

TEST_F(CrashHooksDeathTest, hungMainThreadIsReportedAndTheLauncherTold)
{
  EXPECT_EXIT(
      {
        startReporting();
        FakeTicks ticks;
        state().watchdogTicks = &ticks;
        pravel::start_watchdog();
        for (int i = 0; i < 20; i++)
          if (!ticks.tick()) _exit(3);
        ticks.lastTick();
        tsSleep(10000); // the hung main thread
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(tsPathExists(file("pravel.failed")));
  EXPECT_EQ(dumps(), 1u);
  const std::string args = senderArgs();
  for (const char *part :
       {"--ProductName Pravel", "--Version 1.0.0.25", "--Hang 1", "--url https://crash.test/submit",
        "--useragent PV", "-- -appid game /onetime_token="})
    EXPECT_NE(args.find(part), std::string::npos) << part << " in " << args;
  EXPECT_EQ(args.find("SECRET"), std::string::npos) << args;
}

TEST_F(CrashHooksDeathTest, fatalErrorIsDumpedWithoutTheFailureMarker)
{
  EXPECT_EXIT(
      {
        startReporting();
        engine_fatal_hook = &pravel::on_fatal_error;
        fatal("Could not find application ID.");
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "Could not find application ID.");
  EXPECT_FALSE(tsPathExists(file("pravel.failed")));
  EXPECT_EQ(dumps(), 1u);
  EXPECT_NE(senderArgs().find("--Hang 0"), std::string::npos) << senderArgs();
  EXPECT_EQ(counters(), std::vector<std::string>{"fatal"});
}

TEST_F(PravelTest, withoutALogFolderCrashReportingStaysOff)
{
  // No engine log was opened in this process, so there is nowhere to put dumps.
  if (*get_log_directory()) GTEST_SKIP() << "a log is open in this process";
  pravel::init_crash_reporting();
  EXPECT_TRUE(log_.contains("Crash reporting is off: there is no log folder for the dumps"));
  pravel::write_fatal_dump("x.cpp", 1, "nothing happens"); // no reporter: nothing to ask
  pravel::shutdown_crash_reporting();
}
