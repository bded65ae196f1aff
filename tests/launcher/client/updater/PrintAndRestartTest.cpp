/*
 * Checks what the updater prints and how it starts a program in its own place. The print cases
 * compare standard output with the log calls made for the same text. The restart cases run a small
 * script that leaves a file behind, then poll for that file, since the started program runs in
 * another process and finishes in its own time.
 */
#include "updater/tsUpdater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <sys/stat.h>

#include "support/testFiles.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsThread.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/updaterSpawn.h"
#include "updaterTestSupport.h"

namespace
{

TEST(UpdaterPrintTest, consoleAndLogOutput)
{
  struct Case
  {
    const char *name;
    std::function<void()> print;
    std::string out;
    // One entry per log call, without the line break that tsUpdaterPrintLine adds on stdout; a
    // null text makes no call, so the list is empty.
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"line", [] { tsUpdaterPrintLine("Found %d", 3); }, "Found 3\n", {"Found 3"}},
      {"line with a leading break", [] { tsUpdaterPrintLine("\nFile %s", "x"); }, "\nFile x\n", {"\nFile x"}},
      {"null line", [] { tsUpdaterPrintLine(nullptr); }, "", {}},
      {"text without break",
       [] { tsUpdaterPrint("Checking... %d%%  ", 0); },
       "Checking... 0%  ",
       {"Checking... 0%  "}},
      {"null text", [] { tsUpdaterPrint(nullptr); }, "", {}},
      {"flushed text",
       [] { tsUpdaterPrintFlush("Removing alien files... %d%%  ", 0); },
       "Removing alien files... 0%  ",
       {"Removing alien files... 0%  "}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TsLogCapture cap;
    testing::internal::CaptureStdout();
    c.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(cap.calls(), c.log);
  }
}

TEST(UpdaterPrintTest, usageHasTheUnitsTheValuesHave)
{
  TsLogCapture cap;
  testing::internal::CaptureStdout();
  tsUpdaterUsage();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<std::string> lines = cap.calls();
  // Asserted before the lines are indexed, because front() and lines[37] would be undefined on a
  // shorter list.
  ASSERT_EQ(lines.size(), 43u);
  EXPECT_EQ(lines.front(), "\nUsage: updater [parameters]");
  EXPECT_EQ(lines.back(), "--no_tracker_exchange           - Don't use tracker exchange");
  EXPECT_EQ(lines[14],
            "--config <path>                 - Read the options from this file, not from updater.blk "
            "in the working folder");
  EXPECT_EQ(
      lines[36],
      "--down_speed <number>           - Download speed limit, bytes/s. 0 means no limit. Default is 0");
  EXPECT_EQ(lines[37],
            "--up_speed <number>             - Upload speed limit, bytes/s. 0 means no limit. Default is 0");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 43 + 3); // three lines begin with a blank one
}

// A script that records that it ran and which signals it found blocked.
std::string writeRecorder(const ScopedWorkFolder &work)
{
  // The shell expands $0 to this path, so the result lands in recorder.sh.ran, the name the tests
  // wait for.
  const std::string script = work.file("recorder.sh");
  // grep reads its own mask (inherited through exec), not the shell's, which the shell may block for
  // a moment while it waits for a child.
  test_files::write_file(script, "#!/bin/sh\nexec grep SigBlk /proc/self/status > \"$0.ran\"\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

bool waitForFile(const std::string &path)
{
  // Waits for content, not mere existence: the shell creates the file empty before grep writes to
  // it. Gives up after 500 sleeps.
  for (int i = 0; i < 500 && test_files::read_file(path).empty(); i++) tsSleep(10);
  return !test_files::read_file(path).empty();
}

TEST(UpdaterRestartTest, theHookTakesTheRestartWithTheProgramPath)
{
  // Static, so that the lambda can reach it without a capture.
  static std::string received;
  tsUpdaterSetRestartHook([](const char *path) { received = path; });
  TsLogCapture cap;
  tsUpdaterRestartSelf(); // returns: the hook decides when to restart
  tsUpdaterSetRestartHook(nullptr);
  EXPECT_EQ(received, tsGetExePath());
  EXPECT_TRUE(cap.contains("Running " + tsGetExePath() + "..."));
}

TEST(UpdaterRestartTest, aFreshInstanceGetsItsSignalsBack)
{
  ScopedWorkFolder work;
  const std::string script = writeRecorder(work);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  const bool started = updater_internal::startProgram(script);
  // Restored before the assertions, since a failing ASSERT returns at once and would leave this
  // thread with both signals blocked.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(started);
  ASSERT_TRUE(waitForFile(script + ".ran"));
  // The mask is hexadecimal with signal n at bit n-1, so an inherited SIGINT (2) and SIGTERM (15)
  // would show as 4002 at the end.
  EXPECT_EQ(test_files::read_file(script + ".ran"), "SigBlk:\t0000000000000000\n");
}

TEST(UpdaterRestartTest, withoutAHookTheProcessEndsWithCodeZeroAfterStartingTheProgram)
{
  ScopedWorkFolder work;
  const std::string script = writeRecorder(work);
  // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test run, and the
  // script's file still appears in the shared work folder.
  EXPECT_EXIT(updater_internal::restartProgram(script), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(waitForFile(script + ".ran"));
}

TEST(UpdaterRestartTest, aProgramThatCannotStartLetsTheCallerGoOn)
{
  TsLogCapture cap;
  updater_internal::restartProgram("/nonexistent/updater"); // returns
  // Error 2 is ENOENT, no such file.
  EXPECT_TRUE(cap.contains("Couldn't start /nonexistent/updater, error 2"));
  EXPECT_FALSE(updater_internal::startProgram(""));
}

} // namespace
