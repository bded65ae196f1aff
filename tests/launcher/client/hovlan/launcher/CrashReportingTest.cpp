// The launcher's crash reporting, each crash in a child process (a death test): the report the sender
// gets, the question child's answers and the restart, the hang report of the watchdog, the engine's
// fatal errors, renaming the product while crashes happen, and the state after shutdown. The launcher
// executable is played by helpers/crashHelper, installed as "dir with blanks/hovlan" beside the
// recording sender "dumpsend".
#include "hovlan/launcher/crashReporting.h"
#include "hovlan/launcher/dmmCredentials.h"
#include "hovlan/launcher/exeInfo.h"
#include "hovlan/launcher/internal/crashRestart.h"
#include "hovlan/launcher/launcherWatchdog.h"

#include "testPaths.h"

#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatal.h"
#include "engine2/osApiWrappers/messageBox.h"
#include "hovlan/launcher/common/datedLogFile.h"
#include "prog/gameLibs/breakpad/binder/binderTestSupport.h"
#include "prog/gameLibs/breakpad/binder/minidumpReader.h"
#include "support/engineLogCapture.h"
#include "support/scopedEnv.h"
#include "support/watchdogFakeTicks.h"
#include "tessor2/base/tsClientId.h"
#include "tessor2/base/tsDeployment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace
{
bool contains(const std::vector<std::string> &list, const std::string &item)
{
  return std::find(list.begin(), list.end(), item) != list.end();
}

class CrashReportingTest : public ::testing::Test
{
protected:
  CrashReportingTest()
      : exe_(dir_ / "dir with blanks/hovlan"), url_("VORNAK_CRASH_SUBMIT_URL", "http://crash.test/submit"),
        record_("VN_DUMPSEND_RECORD", (dir_ / "sender.rec").c_str()),
        restartRecord_("VN_RESTART_RECORD", (dir_ / "restart.rec").c_str()), answer_("VN_CRASH_ANSWER", "no")
  {
    tsDeploymentReload();
    mkdir((dir_ / "dir with blanks").c_str(), 0700);
    mkdir(logs().c_str(), 0700);
    EXPECT_EQ(symlink(kCrashHelper, exe_.c_str()), 0);
    EXPECT_EQ(symlink(kDumpsendStub, (dir_ / "dir with blanks/dumpsend").c_str()), 0);
  }

  std::string logs() const { return dir_ / "logs"; }

  // In the crashing child: opens the dated log in "logs" and arms crash reporting for the stand-in
  // executable, with the DMM pair known.
  void startReporting()
  {
    setup_dated_log_file(".logs", "txt", {"-log_dir", logs()});
    crash_detail::init_crash_reporting_for(exe_);
    app::dmm_user_id = "4242";
    app::dmm_token = "one-time";
    prepare_crash_restart();
  }

  std::vector<std::string> dumps() const { return files_with_suffix(logs(), ".dmp"); }
  std::vector<std::string> senderArgs() const { return wait_sender_record(dir_ / "sender.rec"); }
  // The crashed child's log text.
  std::string logText() const
  {
    std::string text;
    for (const std::string &f : files_with_suffix(logs(), ".txt")) text += read_whole(f);
    return text;
  }
  // The restarted process's command line and environment; empty when none ran within the wait.
  std::vector<std::string> restartCmdline(int waitMs) const
  {
    for (int i = 0; i < waitMs / 10 && access((dir_ / "restart.rec").c_str(), F_OK) != 0; i++) usleep(10000);
    return split_nul(read_whole(dir_ / "restart.rec"));
  }
  std::vector<std::string> restartEnvironment() const { return split_nul(read_whole(dir_ / "restart.rec.env")); }

  TestTempDir dir_;
  std::string exe_;
  ScopedEnv url_, record_, restartRecord_, answer_;
};

// An engine fatal error raised on a known line.
constexpr int FATAL_LINE = __LINE__ + 3;
[[noreturn]] void raise_fatal_error()
{
  fatal("Could not find application ID.");
  _exit(4);
}

std::string expected_version()
{
  const std::string v = get_file_version_string(nullptr, '.');
  return v.empty() ? "0.0.0.0" : v;
}
} // namespace

TEST_F(CrashReportingTest, crashIsReportedAsHovlanInTheBinderOrder)
{
  EXPECT_EXIT(
      {
        startReporting();
        raise(SIGSEGV);
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "");
  ASSERT_EQ(dumps().size(), 1u);
  const std::vector<std::string> args = senderArgs();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args[0], dir_ / "dir with blanks/dumpsend");
  std::vector<std::string> keys = {"Version", "ProductName", "BuildID", "StartupTime", "ReleaseChannel", "Hang",
                                   "CrashTime", "log", "url", "useragent", "silent", "systemid", "uid",
                                   "dump_id", "dump_dir"};
  const std::string systemId = tsGetClientId();
  if (systemId.empty()) keys.erase(std::find(keys.begin(), keys.end(), "systemid"));
  EXPECT_EQ(sender_keys(args), keys);
  EXPECT_EQ(sender_value(args, "ProductName"), "Hovlan");
  EXPECT_EQ(sender_value(args, "Version"), expected_version());
  EXPECT_EQ(sender_value(args, "Hang"), "0");
  EXPECT_EQ(sender_value(args, "url"), "http://crash.test/submit");
  EXPECT_EQ(sender_value(args, "useragent"), "HOVLAN");
  EXPECT_EQ(sender_value(args, "silent"), "0");
  if (!systemId.empty())
  {
    EXPECT_EQ(sender_value(args, "systemid"), systemId);
  }
  EXPECT_EQ(sender_value(args, "dump_dir"), logs() + "/");
  EXPECT_EQ(sender_value(args, "log").rfind(logs() + "/", 0), 0u) << sender_value(args, "log");
  EXPECT_EQ(std::find(args.begin(), args.end(), "--"), args.end()) << "no program command line is sent";
}

// Each answer of the question child, and a child that never answers: only Yes restarts, and the crashed
// process always ends with 1.
TEST_F(CrashReportingTest, questionAnswersDecideTheRestart)
{
  struct Case
  {
    const char *answer; // VN_CRASH_ANSWER of the question child; null: the real question, no display
    int waitMs;         // how long the crashed process waits for the answer
    bool restarts;
    const char *logLine;
  };
  const Case cases[] = {
      {"yes", 20000, true, "Crash question answered 1"},
      {"no", 20000, false, "Crash question answered 2"},
      {"hang", 300, false, "Crash question: no answer within 0 s, the answer is No"},
      {nullptr, 20000, false, "Crash question: no box could be shown, the answer is No"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.answer ? c.answer : "no display");
    ScopedEnv answer("VN_CRASH_ANSWER", c.answer);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EXIT(
        {
          startReporting();
          crash_detail::question_wait_ms = c.waitMs;
          raise(SIGSEGV);
          _exit(4);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string log = logText();
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    if (c.restarts)
    {
      EXPECT_EQ(restartCmdline(10000), (std::vector<std::string>{exe_, "--no-check"}));
      const std::vector<std::string> env = restartEnvironment();
      EXPECT_TRUE(contains(env, "DMM_USER_ID=4242"));
      EXPECT_TRUE(contains(env, "DMM_TOKEN=one-time"));
      EXPECT_TRUE(contains(env, "VN_RESTART_RECORD=" + (dir_ / "restart.rec")));
      for (const char *line :
           {"Trying to run new launcher instance...", "New launcher instance was launched"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
      EXPECT_NE(log.find("Executing: \"" + exe_ + "\" --no-check"), std::string::npos) << log;
    }
    else
    {
      EXPECT_TRUE(restartCmdline(300).empty());
      EXPECT_EQ(log.find("Trying to run new launcher instance..."), std::string::npos);
    }
    unlink((dir_ / "restart.rec").c_str());
    for (const std::string &f : files_with_suffix(logs(), "")) unlink(f.c_str());
  }
}

TEST_F(CrashReportingTest, restartThatCannotStartIsLoggedAndRefused)
{
  struct Case
  {
    std::string exe;
    std::string logLine;
  };
  const Case cases[] = {
      {"", "Could not get executable filename"},
      {dir_ / "missing/hovlan", "Couldn't run \"\"" + (dir_ / "missing/hovlan") + "\" --no-check\", error 2 "},
  };
  for (const Case &c : cases)
  {
    EngineLogCapture log;
    crash_detail::prepare_crash_commands(c.exe);
    EXPECT_FALSE(run_new_launcher_instance());
    EXPECT_TRUE(log.contains("Trying to run new launcher instance..."));
    EXPECT_TRUE(log.contains(c.logLine)) << log.text();
    EXPECT_FALSE(log.contains("New launcher instance was launched"));
    // A question child that cannot start counts as No.
    restart_requested = true;
    EXPECT_EQ(on_crash_question(), GUI_MB_FAIL);
    EXPECT_FALSE(restart_requested.load());
  }
  crash_detail::prepare_crash_commands("");
}

// The watchdog expires while the UI thread (the one that armed reporting) is stuck: a hang report with
// that thread parked in the dump, then the question and the end.
TEST_F(CrashReportingTest, watchdogExpiryIsAHangReportWithTheUiThreadInTheDump)
{
  EXPECT_EXIT(
      {
        startReporting();
        FILE *f = fopen((dir_ / "ui.tid").c_str(), "w");
        fprintf(f, "%d", int(gettid()));
        fclose(f);
        FakeTicks ticks;
        TsWatchdog dog(2, &ticks);
        dog.failureCallback = &app::watchdog_report_hang;
        dog.start();
        for (int i = 0; i < 2; i++)
          if (!ticks.tick()) _exit(3);
        ticks.lastTick();
        sleep(20); // the stuck UI thread
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "");
  ASSERT_EQ(dumps().size(), 1u);
  EXPECT_EQ(sender_value(senderArgs(), "Hang"), "1");
  const MinidumpReader dump(dumps()[0]);
  ASSERT_TRUE(dump.valid());
  const uint32_t uiTid = uint32_t(std::stoul(read_whole(dir_ / "ui.tid")));
  uint32_t tid = 0, signo = 0, code = 0;
  ASSERT_TRUE(dump.exception(tid, signo, code));
  EXPECT_EQ(signo, uint32_t(SIGTRAP));
  EXPECT_NE(tid, uiTid) << "the watchdog thread raised it";
  bool uiThreadDumped = false;
  for (const MinidumpReader::Thread &t : dump.threads())
    if (t.tid == uiTid) uiThreadDumped = t.stackSize > 0;
  EXPECT_TRUE(uiThreadDumped);
  EXPECT_NE(logText().find("Crash question answered 2"), std::string::npos);
}

TEST_F(CrashReportingTest, engineFatalErrorIsDumpedWithItsMessageFileAndLine)
{
  EXPECT_EXIT(
      {
        startReporting();
        raise_fatal_error();
      },
      ::testing::ExitedWithCode(1), "Could not find application ID.");
  ASSERT_EQ(dumps().size(), 1u);
  EXPECT_EQ(sender_value(senderArgs(), "Hang"), "0");
  const MinidumpReader dump(dumps()[0]);
  ASSERT_TRUE(dump.valid());
  EXPECT_EQ(dump.assertionField(0), "Could not find application ID.");
  // The binder keeps the source file in the record's function field.
  EXPECT_NE(dump.assertionField(1).find("CrashReportingTest.cpp"), std::string::npos) << dump.assertionField(1);
  EXPECT_EQ(dump.assertionLine(), uint32_t(FATAL_LINE));
}

// reconfigureBreakpad("", "9.9") renames only the version; renamed over and over on another thread while
// the process crashes, the report still holds one whole version and the product.
TEST_F(CrashReportingTest, reconfiguredVersionReachesTheReportWhole)
{
  EXPECT_EXIT(
      {
        startReporting();
        reconfigure_crash_product("", "9.9");
        raise(SIGSEGV);
        _exit(4);
      },
      ::testing::ExitedWithCode(1), "");
  std::vector<std::string> args = senderArgs();
  EXPECT_EQ(sender_value(args, "Version"), "9.9");
  EXPECT_EQ(sender_value(args, "ProductName"), "Hovlan");

  const std::string longVersion(300, '7');
  for (int round = 0; round < 5; round++)
  {
    unlink((dir_ / "sender.rec").c_str());
    EXPECT_EXIT(
        {
          startReporting();
          std::thread renamer(
              [&]
              {
                for (unsigned i = 0;; i++) reconfigure_crash_product(i % 2 ? "Other" : "", i % 2 ? longVersion : "9.9");
              });
          usleep(2000);
          raise(SIGSEGV);
          _exit(4);
        },
        ::testing::ExitedWithCode(1), "");
    args = senderArgs();
    const std::string version = sender_value(args, "Version");
    const std::string product = sender_value(args, "ProductName");
    EXPECT_TRUE(version == "9.9" || version == longVersion) << version.size();
    EXPECT_TRUE(product == "Hovlan" || product == "Other") << product;
  }
}

TEST_F(CrashReportingTest, afterShutdownACrashGetsTheDefaultActionAndNoReport)
{
  shutdown_crash_reporting(); // nothing armed: nothing happens
  shutdown_crash_reporting();
  EXPECT_EXIT(
      {
        // The action before arming comes back (a sanitizer's own handler is set aside for the test).
        signal(SIGSEGV, SIG_DFL);
        startReporting();
        shutdown_crash_reporting();
        shutdown_crash_reporting();
        if (engine_fatal_hook) _exit(3);
        reconfigure_crash_product("x", "1"); // nothing armed: ignored
        raise(SIGSEGV);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(dumps().empty());
  EXPECT_EQ(access((dir_ / "sender.rec").c_str(), F_OK), -1);
}
