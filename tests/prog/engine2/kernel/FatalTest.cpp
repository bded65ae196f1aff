/*
 * Checks how failed assertions, fatal() and quit_process end a program, and when the program may
 * go on instead. Where the process is to end, EXPECT_EXIT runs the statement in a child, which
 * starts the log, raises the error and leaves its files for the parent to read through logText().
 * A report passes through the installed hooks and then quits, unless engine_fatal_hook answers
 * false. The hooks are process-wide: one set inside the child dies with it, while one set in the
 * parent must be cleared before the next test.
 */
#include "engine2/kernel/fatal.h"

#include "support/engineLogCapture.h"
#include "kernelTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdio.h>
#include <string.h>
#include <thread>
#include <unistd.h>

using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace
{
// The position a fatal error records: the file without its leading '/'.
std::string recorded(const char *file)
{
  while (*file == '/' || *file == '.' || *file == '\\') file++;
  // Leading dots and backslashes are dropped too: "./dir/soft.cpp" is recorded as "dir/soft.cpp".
  return file;
}

// Death tests run the statement in a forked child that logs to a file in this folder; the parent then
// reads the file. No other thread runs while a child is forked.
class FatalTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // The "fast" style forks at the EXPECT_EXIT itself, so the child inherits the hooks and local
    // variables set before it, and what it changes in memory never reaches the parent.
    GTEST_FLAG_SET(death_test_style, "fast");
    // A fatal file without a named log lands in the current folder.
    ASSERT_TRUE(getcwd(oldCwd, sizeof(oldCwd)));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(oldCwd), 0); }
  // Called inside the EXPECT_EXIT statement, so that the child owns the log. The false turns line
  // times off, which keeps the expected texts exact.
  void startLog() { start_classic_debug_system(log.c_str(), false); }
  std::string logText() { return strip_build_head(read_file(log)); }

  TestTempDir dir;
  // Built from dir, so it must be declared after it: members are initialised in the order of
  // declaration.
  std::string log = dir.file("fatal.txt");
  char oldCwd[4096] = {};
};

TEST_F(FatalTest, defaultsPointAtTheFatalPath)
{
  EXPECT_EQ(engine_assertion_hook, &default_assertion_handler);
  EXPECT_EQ(engine_fatal_handler, &report_fatal_error_at);
}

// The G_ASSERT must stay exactly three lines below this one. A line put in between makes the
// expected position wrong.
constexpr int ASSERT_LINE = __LINE__ + 3;
void assert_one_is_two(int one)
{
  G_ASSERT(one == 2);
}

TEST_F(FatalTest, failedAssertLogsExactTextAndExitsWithOne)
{
  EXPECT_EXIT(
      {
        startLog();
        assert_one_is_two(1);
      },
      ExitedWithCode(1), "FATAL ERROR");
  const std::string L = std::to_string(ASSERT_LINE);
  // The position after the heading has its leading '/' stripped, while the assertion's own text
  // repeats __FILE__ as the compiler gave it.
  const std::string fatalLine = "[F]  FATAL ERROR:\n" + recorded(__FILE__) + "," + L +
                                ":\n    assert failed in " + __FILE__ + ":" + L +
                                ",assert_one_is_two() :\n\"one == 2\"\n\nCall stack (";
  const std::string text = logText();
  EXPECT_THAT(text, StartsWith(fatalLine));
  EXPECT_THAT(text, HasSubstr("\n\nExit with code 1\n\nmax log write time "));
  // The fatal file beside the log opens with the same report.
  EXPECT_THAT(read_file(log + ".fatal"), StartsWith(fatalLine));
}

TEST_F(FatalTest, assertMessageIsFormattedWithItsArguments)
{
  int v = 7;
  EXPECT_EXIT(
      {
        startLog();
        G_ASSERTF(v < 5, "value %d too big (%s)", v, "limit");
      },
      ExitedWithCode(1), "");
  EXPECT_THAT(logText(), HasSubstr(",TestBody() :\n\"v < 5\"\n\nvalue 7 too big (limit)\n\nCall stack ("));
}

TEST_F(FatalTest, percentInExpressionIsPrintedNotInterpreted)
{
  // With v = 4 both checks fail: 4 % 2 is 0, not 1, and 4 % 3 is 1, not 0. With arguments the
  // message is formatted, so "%%d" turns into "%d"; without arguments "%d" is printed as it
  // stands.
  int v = 4;
  struct Case
  {
    bool withArgs;
    const char *expected;
  } cases[] = {
      {true, "\"v % 2 == 1\"\n\nv=4 (%d stays)\n\nCall stack ("},
      {false, "\"v % 3 == 0\"\n\nno args %d\n\nCall stack ("},
  };
  for (const Case &c : cases)
  {
    unlink(log.c_str()); // each run makes its log anew
    EXPECT_EXIT(
        {
          startLog();
          if (c.withArgs)
            G_ASSERTF(v % 2 == 1, "v=%d (%%d stays)", v);
          else
            G_ASSERTF(v % 3 == 0, "no args %d");
        },
        ExitedWithCode(1), "");
    EXPECT_THAT(logText(), HasSubstr(c.expected)) << c.withArgs;
  }
}

TEST_F(FatalTest, overlongAssertionTextStillReportsTheOriginal)
{
  // The expression alone is 14 + 600 = 614 characters, more than the whole message may hold.
  const std::string expr = "first_part && " + std::string(600, 'x');
  EXPECT_EXIT(
      {
        startLog();
        default_assertion_handler(false, "src/long.cpp", 42, "longFunc", expr.c_str(), nullptr, nullptr, 0);
      },
      ExitedWithCode(1), "");
  const std::string text = logText();
  const std::string message = "assert failed in src/long.cpp:42,longFunc() :\n\"first_part && xxx";
  ASSERT_THAT(text, StartsWith("[F]  FATAL ERROR:\nsrc/long.cpp,42:\n    " + message));
  // The message is cut at 511 characters.
  const size_t at = text.find(message);
  // Offsets count from the start of the message: 510 is the last character kept, an 'x', and 511
  // is already the line end.
  EXPECT_EQ(text.substr(at + 511, 1), "\n");
  EXPECT_EQ(text.substr(at + 510, 1), "x");
  // That name occurs in the assertion raised for text that does not fit its buffer. Its absence
  // shows that the cut did not replace the original report with one about itself.
  EXPECT_THAT(text, Not(HasSubstr("sprintf_result_len_")));
}

TEST_F(FatalTest, verifyEvaluatesAndReportsAsVerify)
{
  int calls = 0;
  // The child's single call raises calls to 1, and 1 > 5 is false, so the check fails. The
  // increment lands in the child's copy only.
  auto check = [&] { return ++calls > 5; };
  EXPECT_EXIT(
      {
        startLog();
        G_VERIFY(check());
      },
      ExitedWithCode(1), "");
  EXPECT_THAT(logText(), HasSubstr("    verify failed in "));
  G_VERIFY(calls == 0); // passes: calls is 0 in the parent
  EXPECT_EQ(calls, 0);
}

// The fatal() call must stay exactly three lines below. noinline and the statement after the call
// keep raise_boom's frame on the stack, where the test looks for its name.
constexpr int FATAL_LINE = __LINE__ + 3;
__attribute__((noinline)) void raise_boom()
{
  fatal("boom %d %s", 5, "now");
  asm volatile("" ::: "memory"); // not a tail call
}

TEST_F(FatalTest, fatalMacroLogsMessageWithPosition)
{
  EXPECT_EXIT(
      {
        startLog();
        raise_boom();
      },
      ExitedWithCode(1), "boom 5 now");
  EXPECT_THAT(logText(), StartsWith("[F]  FATAL ERROR:\n" + recorded(__FILE__) + "," +
                                    std::to_string(FATAL_LINE) + ":\n    boom 5 now\nCall stack ("));
  // The call stack names the program's own function, which the program does not export.
  EXPECT_THAT(logText(), HasSubstr(" test_engine2_kernel! (anonymous namespace)::raise_boom()  +"));
}

// File-scope variables, because the hook is a plain function pointer. The texts are copied so that
// they can be compared after the report has ended.
std::string hook_msg, hook_file;
int hook_line = 0;
bool soft_fatal_hook(const char *msg, const char *, const char *file, int line)
{
  hook_msg = msg;
  hook_file = file;
  hook_line = line;
  return false;
}

TEST_F(FatalTest, fatalHookAnsweringFalseLetsTheProgramContinue)
{
  start_classic_debug_system(nullptr, false);
  EngineLogCapture cap;
  engine_fatal_hook = &soft_fatal_hook;
  // Without arguments the "%s" stays in the text; the second report, with one argument, gives
  // "soft x". The hook's variables keep the values of the second.
  report_fatal_error_at("./dir/soft.cpp", 77, true, "soft %s", nullptr, 0);
  const TalunSafeArg args[] = {"x"};
  report_fatal_error_at("./dir/soft.cpp", 78, true, "soft %s", args, 1);
  engine_fatal_hook = nullptr;
  // Taken before the log is closed, so that the write count reported on closing is not among the
  // lines.
  const std::vector<std::string> lines = cap.lines();
  // The fatal lines written here count among the log's writes until the log is closed: closed, the
  // count is reported and cleared, and a later test's log counts only its own writes.
  close_log_files();

  EXPECT_EQ(hook_msg, "soft x");
  EXPECT_EQ(hook_file, "dir/soft.cpp");
  EXPECT_EQ(hook_line, 78);
  EXPECT_EQ(std::string(get_fatal_file()), "dir/soft.cpp");
  // Each fatal line reaches the debug output, and again as written to the fatal file.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0], StartsWith("[F] FATAL ERROR:\ndir/soft.cpp,77:\n    soft %s\nCall stack ("));
  EXPECT_THAT(lines[1], StartsWith("[F]  FATAL ERROR:\ndir/soft.cpp,77:\n    soft %s\nCall stack ("));
  EXPECT_THAT(lines[2], StartsWith("[F] FATAL ERROR:\ndir/soft.cpp,78:\n    soft x\nCall stack ("));
  EXPECT_EQ(read_file(dir.file("fatalerr")), lines[1] + lines[3]);
}

// The hook is still installed when it raises the inner error on the same thread, so calling it
// again for that error would never end.
bool reentering_fatal_hook(const char *, const char *, const char *, int)
{
  logdbg("hook entered");
  fatal("inner");
  return false; // not reached: the inner fatal error quits
}

TEST_F(FatalTest, fatalInsideFatalHookDoesNotRecurse)
{
  EXPECT_EXIT(
      {
        startLog();
        engine_fatal_hook = &reentering_fatal_hook;
        fatal("outer");
      },
      ExitedWithCode(1), "");
  const std::string text = logText();
  const size_t outer = text.find("    outer\nCall stack");
  const size_t inner = text.find("    inner\nCall stack");
  // Both positions must be real before they are compared, since npos is the largest size_t and
  // would make the order meaningless.
  ASSERT_NE(outer, std::string::npos) << text;
  ASSERT_NE(inner, std::string::npos) << text;
  EXPECT_LT(outer, inner);
  EXPECT_EQ(text.find("hook entered"), text.rfind("hook entered")); // called once
}

// Writes straight to descriptor 2 without a buffer, so the order of the texts on stderr is the
// order of the calls.
void write_err(const char *s)
{
  (void)!write(2, s, strlen(s));
}

TEST_F(FatalTest, hooksRunInOrderAndQuitHooksOnce)
{
  engine_pre_fatal_hook = [] { write_err("pre|"); };
  // Appends to the message in place, within the room given, and returns the length added: "hooked"
  // reaches the fatal hook as "hooked [extra]".
  engine_fatal_text_hook = [](char *end, int room, int) { return snprintf(end, size_t(room), " [extra]"); };
  engine_fatal_hook = [](const char *msg, const char *, const char *, int)
  {
    write_err("fatal:");
    write_err(msg);
    write_err("|");
    // Answering true lets the report go on to the quit hooks, the box and the exit.
    return true;
  };
  engine_quit_hook1 = [] { write_err("q1|"); };
  engine_quit_hook2 = [] { write_err("q2|"); };
  engine_fatal_box_hook = [](const char *title, const char *, const char *)
  {
    write_err(title);
    write_err("|");
  };
  EXPECT_EXIT(
      fatal("hooked"), ExitedWithCode(1),
      testing::AllOf(testing::ContainsRegex(
                         "pre\\|.*fatal:hooked \\[extra\\]\\|q1\\|q2\\|FATAL ERROR\\|.*Exit with code 1"),
                     Not(testing::ContainsRegex("q1.*q1"))));
  // These were set in the parent, so they would otherwise stay in force for later tests.
  engine_pre_fatal_hook = nullptr;
  engine_fatal_text_hook = nullptr;
  engine_fatal_hook = nullptr;
  engine_quit_hook1 = engine_quit_hook2 = nullptr;
  engine_fatal_box_hook = nullptr;
}

TEST_F(FatalTest, quitLockIsReleasedWhenFatalHookLetsProgramContinue)
{
  // The join returns only if the second report gets through. Status 7 shows that the child reached
  // its own last line, since a fatal error that quits ends with 1.
  EXPECT_EXIT(
      {
        startLog();
        init_quit_lock();
        engine_fatal_hook = [](const char *, const char *, const char *, int) { return false; };
        fatal("first");
        // A second fatal error on another thread must not wait for a lock the first one still holds.
        std::thread([] { fatal("second"); }).join();
        close_log_files();
        _exit(7);
      },
      ExitedWithCode(7), "");
  const std::string text = logText();
  EXPECT_THAT(text, HasSubstr("    first\nCall stack"));
  EXPECT_THAT(text, HasSubstr("    second\nCall stack"));
  EXPECT_THAT(text, Not(HasSubstr("enter_quit_critsec")));
}

// Two fatal errors on two threads at once: A's fatal hook waits until B's whole report is done.
std::mutex concurrent_mutex;
std::condition_variable concurrent_cv;
bool a_in_hook = false, b_done = false;
// concurrent_bad gathers failures as bits and becomes the child's exit status: 1 for a wrong
// position, 2 for a wait that timed out, 4 for a changed or foreign call stack, 8 for a changed
// message, 16 for the final check. A status of 5, for example, is 1 | 4.
std::atomic<int> concurrent_bad{0}, hook_calls{0};

bool concurrent_fatal_hook(const char *msg, const char *stack, const char *file, int line)
{
  hook_calls++;
  const bool isA = strcmp(msg, "from A") == 0;
  const char *own = isA ? "vn_fatal_from_thread_a" : "vn_fatal_from_thread_b";
  const char *other = isA ? "vn_fatal_from_thread_b" : "vn_fatal_from_thread_a";
  // Copied before A waits, so that any writing by B's report into the same text shows in the
  // comparison after the wait.
  const std::string stackAtEntry = stack;
  if (strcmp(file, isA ? "a.cpp" : "b.cpp") != 0 || line != (isA ? 1 : 2)) concurrent_bad |= 1;
  if (isA)
  {
    std::unique_lock<std::mutex> l(concurrent_mutex);
    a_in_hook = true;
    concurrent_cv.notify_all();
    // The time limit turns a B that is blocked by A's unfinished report into a failure bit instead
    // of a hang.
    if (!concurrent_cv.wait_for(l, std::chrono::seconds(5), [] { return b_done; })) concurrent_bad |= 2;
  }
  // What this report was given is still its own after the other thread's report.
  if (std::string(stack) != stackAtEntry || !strstr(stack, own) || strstr(stack, other)) concurrent_bad |= 4;
  if (strcmp(msg, isA ? "from A" : "from B") != 0) concurrent_bad |= 8;
  return false;
}
} // namespace

// Exported (outside the anonymous namespace) so that the call-stack texts can name them.
__attribute__((noinline)) void vn_fatal_from_thread_a()
{
  report_fatal_error_at("a.cpp", 1, true, "from A", nullptr, 0);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void vn_fatal_from_thread_b()
{
  report_fatal_error_at("b.cpp", 2, true, "from B", nullptr, 0);
  asm volatile("" ::: "memory");
}

namespace
{
TEST_F(FatalTest, simultaneousFatalErrorsOnTwoThreadsKeepTheirOwnReports)
{
  // The order is forced: A enters its hook and waits, B reports and is joined, then b_done
  // releases A. The hook answers false, so both threads return from their reports and can be
  // joined. B's report begins last, which is why "b.cpp" is the recorded file.
  EXPECT_EXIT(
      {
        start_classic_debug_system(nullptr, false);
        engine_fatal_hook = &concurrent_fatal_hook;
        std::thread a(vn_fatal_from_thread_a);
        {
          std::unique_lock<std::mutex> l(concurrent_mutex);
          if (!concurrent_cv.wait_for(l, std::chrono::seconds(5), [] { return a_in_hook; })) _exit(3);
        }
        std::thread(vn_fatal_from_thread_b).join();
        {
          std::lock_guard<std::mutex> l(concurrent_mutex);
          b_done = true;
        }
        concurrent_cv.notify_all();
        a.join();
        // Both reached the hook (neither was taken for a re-entry of the other), and the recorded
        // position is the last one.
        if (hook_calls != 2 || strcmp(get_fatal_file(), "b.cpp") != 0) concurrent_bad |= 16;
        _exit(concurrent_bad);
      },
      ExitedWithCode(0), "");
}

TEST_F(FatalTest, fatalWithoutQuitExitsWith255)
{
  // The false in third place, where the other reports pass true, changes the exit status from 1 to
  // 255.
  EXPECT_EXIT(report_fatal_error_at(__FILE__, __LINE__, false, "no quit", nullptr, 0), ExitedWithCode(255),
              "no quit");
}

// A function-local static of this type prints when static destructors run, which tells a full exit
// from an immediate one.
struct DtorReporter
{
  ~DtorReporter() { write_err("static dtor ran\n"); }
};

// The detached worker keeps logging while the process ends, so destroying static objects would
// pull them from under a running thread.
TEST_F(FatalTest, fatalEndsWithoutStaticDestructorsWhileWorkersRun)
{
  EXPECT_EXIT(
      {
        static DtorReporter reporter;
        startLog();
        std::thread(
            []
            {
              for (;;) logdbg("worker line");
            })
            .detach();
        fatal("while working");
      },
      ExitedWithCode(1), Not(HasSubstr("static dtor ran")));
  EXPECT_THAT(logText(), HasSubstr("    while working\nCall stack ("));
}

TEST_F(FatalTest, quitProcessRunsHooksAndStaticDestructors)
{
  engine_quit_hook1 = [] { write_err("q1|"); };
  engine_quit_hook2 = [] { write_err("q2|"); };
  EXPECT_EXIT(
      {
        static DtorReporter reporter;
        startLog();
        quit_process(3);
      },
      ExitedWithCode(3), "q1\\|q2\\|(.|\n)*static dtor ran");
  engine_quit_hook1 = engine_quit_hook2 = nullptr;
  // MatchesRegex must match the whole text, so the log may hold nothing besides the exit report.
  EXPECT_THAT(logText(), testing::MatchesRegex(
                             "Exit with code 3\n\nmax log write time [0-9]+ us, average [0-9]+ us in [0-9]+ "
                             "calls\n"));
  // Only the low eight bits of an exit status reach the parent, so -1 arrives as 255.
  EXPECT_EXIT(quit_process(-1), ExitedWithCode(255), "");
}

TEST_F(FatalTest, tooLongDatedLogNameRaisesAssertion)
{
  // The folder name and its two slashes take 4072 characters, and a dated name such as
  // "YYYY_MM_DD_HH_MM_SS__pid.txt" at least 26 more. That makes 4098, over the limit of 4095
  // however short the temporary folder's path is.
  const std::string folder = dir.path() + "/" + std::string(4070, 'f') + "/";
  EXPECT_EXIT(
      {
        (void)!chdir(dir.path().c_str());
        start_classic_debug_system(folder.c_str());
      },
      ExitedWithCode(1), "\"\\(unsigned\\)sprintf_result_len_ < \\(unsigned\\)sizeof\\(fn_storage\\)-1\"");
}

TEST_F(FatalTest, embeddedZeroInMessageDoesNotEndTheProcess)
{
  EXPECT_EXIT(
      {
        startLog();
        logerr("zero %c here", 0);
        close_log_files();
        _exit(0);
      },
      ExitedWithCode(0), "");
  // The zero byte is written as a blank, which gives three blanks in a row with those around it.
  // Status 0 comes from the child's own _exit, so the line did not stop it.
  EXPECT_THAT(logText(), StartsWith("[E]  zero   here\n"));
}
} // namespace
