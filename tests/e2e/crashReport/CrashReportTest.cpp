// Whole-process crash reports: a child program installs the binder and crashes; the dump it leaves is
// read back and opened with the debugger, and the stand-in sender's arguments are checked.
#include "prog/gameLibs/breakpad/binder/binderTestSupport.h"
#include "prog/gameLibs/breakpad/binder/minidumpReader.h"
#include "testPaths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

using testing::HasSubstr;

namespace
{
// The limit is handed separately to the child run and to the debugger run, so a test that uses
// both can wait for up to twice this long.
constexpr int CHILD_SECONDS = 60;

class CrashReportTest : public testing::Test
{
protected:
  // gtest builds a new fixture for each test, so the dump folder starts empty and the tests can
  // check exact numbers of dumps.
  void SetUp() override
  {
    dir_ = tmp_.path();
    dumps_ = dir_ + "/dumps";
    std::filesystem::create_directory(dumps_);
  }

  // A child that overruns is only a non-fatal failure here, and the result is still returned, so
  // callers check the status themselves before decoding it.
  ChildResult crash(const std::string &mode)
  {
    ChildResult r = run_child({kCrashChild, mode, dumps_, kDumpsendStub},
                              {"VN_DUMPSEND_RECORD=" + record()}, dir_ + "/out.txt", CHILD_SECONDS);
    EXPECT_TRUE(r.finished) << mode << " did not end in time:\n" << r.output;
    return r;
  }
  // The path stays the same for the whole test, so a test that runs several children has to delete
  // the record between runs.
  std::string record() const { return dir_ + "/sender.rec"; }
  // The folder is listed anew at each call. The suffix also matches names ending in ".full.dmp",
  // so full dumps are counted too.
  std::vector<std::string> dumps() const { return files_with_suffix(dumps_, ".dmp"); }

  // Runs the debugger on a dump with the given commands (bounded in time); its output.
  std::string lldb(const std::string &dump, const std::vector<std::string> &commands)
  {
    const std::string out = lldb_on_dump(dump, commands, dir_ + "/lldb.txt", CHILD_SECONDS);
    EXPECT_FALSE(out.empty()) << "the debugger did not end in time";
    return out;
  }

  // The search resumes one character after each match, so overlapping matches count: "aa" is found
  // twice in "aaa".
  static int count(const std::string &text, const std::string &what)
  {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

  TestTempDir tmp_;
  std::string dir_, dumps_;
};

TEST_F(CrashReportTest, nullDereferenceLeavesADumpTheDebuggerReads)
{
  const ChildResult r = crash("null");
  // WTERMSIG has a meaning only for a process ended by a signal, hence the fatal check first.
  // Reporting the crash must not turn it into a normal exit.
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.output;
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
  EXPECT_THAT(r.output, HasSubstr("filter type=0 ok=0 error=Exception time=1\n"));
  EXPECT_THAT(r.output, HasSubstr("question type=0 ok=1"));
  EXPECT_THAT(r.output, HasSubstr("after type=0 ok=1"));
  const std::vector<std::string> files = dumps();
  ASSERT_EQ(files.size(), 1u);

  const std::vector<std::string> args = wait_sender_record(record());
  // The whole list is compared, so an argument added, dropped or moved fails the test.
  EXPECT_EQ(sender_keys(args),
            (std::vector<std::string>{"Version", "ProductName", "BuildID", "StartupTime", "ReleaseChannel",
                                      "Hang", "CrashTime", "log", "url", "useragent", "silent", "uid",
                                      "dump_id", "dump_dir"}));
  EXPECT_EQ(sender_value(args, "Version"), "1.2.3.4");
  EXPECT_EQ(sender_value(args, "Hang"), "0");
  EXPECT_EQ(sender_value(args, "uid"), "42");
  // The id is the dump's file name without folder and extension: id "abc" has to belong to
  // dumps_/abc.dmp.
  EXPECT_EQ(dumps_ + "/" + sender_value(args, "dump_id") + ".dmp", files[0]);

  MinidumpReader dump(files[0]);
  ASSERT_TRUE(dump.valid());
  uint32_t tid = 0, signo = 0, code = 0;
  ASSERT_TRUE(dump.exception(tid, signo, code));
  EXPECT_EQ(signo, uint32_t(SIGSEGV));
  // Fatal, because the next line indexes the list. The one thread listed must be the one that
  // crashed.
  ASSERT_EQ(dump.threads().size(), 1u);
  EXPECT_EQ(dump.threads()[0].tid, tid);

  const std::string out = lldb(files[0], {"bt"});
  EXPECT_THAT(out, HasSubstr("stop reason = signal SIGSEGV"));
  EXPECT_THAT(out, HasSubstr("frame #0: "));
  EXPECT_THAT(out, HasSubstr("vn_child_crash_null"));
  EXPECT_THAT(out, HasSubstr("`main"));
}

TEST_F(CrashReportTest, breakpointIsReportedAsHangWithTheParkedThread)
{
  const ChildResult r = crash("hang");
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.output;
  EXPECT_EQ(WTERMSIG(r.status), SIGTRAP);
  EXPECT_THAT(r.output, HasSubstr("after type=1 ok=1"));
  EXPECT_EQ(sender_value(wait_sender_record(record()), "Hang"), "1");
  const std::vector<std::string> files = dumps();
  ASSERT_EQ(files.size(), 1u);
  MinidumpReader dump(files[0]);
  EXPECT_EQ(dump.threads().size(), 2u);

  // A plain "bt" shows only the selected thread; "bt all" is needed to reach the parked one.
  const std::string out = lldb(files[0], {"thread list", "bt all"});
  EXPECT_THAT(out, HasSubstr("stop reason = signal SIGTRAP"));
  EXPECT_THAT(out, HasSubstr("vn_child_hung_loop"));
}

TEST_F(CrashReportTest, crashesDuringAReportDoNotLoop)
{
  struct Case
  {
    const char *mode;
    const char *what;
  };
  // A crash in a callback on the handler thread, and two threads crashing at the same moment: each
  // ends the process with one report.
  for (const Case c : {Case{"callback", "after"}, Case{"twice", "after"}})
  {
    SCOPED_TRACE(c.mode);
    // Both modes share one folder. Without this clean-up the second pass could read the first
    // one's record and would count two dumps.
    std::filesystem::remove(record());
    for (const std::string &f : dumps()) std::filesystem::remove(f);
    const ChildResult r = crash(c.mode);
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.output;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    EXPECT_EQ(count(r.output, "filter "), 1) << r.output;
    EXPECT_EQ(count(r.output, "after "), 1) << r.output;
    EXPECT_EQ(dumps().size(), 1u);
    EXPECT_NE(sender_value(wait_sender_record(record()), "dump_id"), "<missing>");
  }
}

TEST_F(CrashReportTest, abortIsReported)
{
  const ChildResult r = crash("abort");
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.output;
  EXPECT_EQ(WTERMSIG(r.status), SIGABRT);
  ASSERT_EQ(dumps().size(), 1u);
  uint32_t tid = 0, signo = 0, code = 0;
  ASSERT_TRUE(MinidumpReader(dumps()[0]).exception(tid, signo, code));
  EXPECT_EQ(signo, uint32_t(SIGABRT));
}

TEST_F(CrashReportTest, fatalErrorHookWritesDumpWithAssertionAndQuits)
{
  const ChildResult r = crash("fatal");
  // Unlike the crash modes, this one has to end by a normal exit with code 1, not by a signal.
  ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_THAT(r.output, HasSubstr("fatal dump 1\n"));
  ASSERT_EQ(dumps().size(), 1u);
  MinidumpReader dump(dumps()[0]);
  EXPECT_FALSE(dump.has(6));
  EXPECT_EQ(dump.assertionField(0), "x.cpp,12: bad");
  EXPECT_THAT(lldb(dumps()[0], {"bt"}), HasSubstr("write_fatal_dump"));
}

TEST_F(CrashReportTest, fullDumpHoldsAllReadableMemory)
{
  const ChildResult r = crash("full");
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.output;
  const std::vector<std::string> full = files_with_suffix(dumps_, ".full.dmp");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_THAT(full[0],
              testing::MatchesRegex(".*/crashDump-[0-9][0-9]\\.[0-9][0-9]\\.[0-9][0-9]\\.full\\.dmp"));
  EXPECT_EQ(dumps().size(), 2u); // the first dump stays
  MinidumpReader dump(full[0]);
  ASSERT_TRUE(dump.has(9));
  for (const std::string &f : dumps())
  {
    // The full dump is in this list as well and could never be four times larger than itself.
    if (f == full[0]) continue;
    EXPECT_GT(std::filesystem::file_size(full[0]), 4 * std::filesystem::file_size(f));
  }
  EXPECT_THAT(lldb(full[0], {"bt"}), HasSubstr("vn_child_crash_null"));
}
} // namespace
