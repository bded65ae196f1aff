/*
 * Checks what the default fatal and assertion handlers print and how a report reaches the
 * installed hook. The default fatal handler ends the process, so it runs inside EXPECT_EXIT
 * children. The assertion tests instead route the fatal error into a shared record, which they
 * read after the call; a FatalCapture must be alive before the assertion is raised.
 */
#include "engine2/baseUtil/safeArg.h"
#include "engine2/kernel/fatalSeam.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct CapturedFatal
{
  std::string file, message;
  int line = 0;
  bool quit = false;
  int calls = 0;
};
CapturedFatal captured;

// Returns instead of exiting, so the test can go on after a fatal error and compare the formatted
// text.
void capture_fatal(const char *file, int line, bool quit, const char *fmt, const TalunSafeArg *args,
                   int count)
{
  char buf[1024];
  TalunSafeArg::print_fmt(buf, sizeof(buf), fmt, args, count);
  captured.file = file;
  captured.line = line;
  captured.quit = quit;
  captured.message = buf;
  captured.calls++;
}

// Points the fatal handler at the capture for the scope.
struct FatalCapture
{
  // This initializer runs before the constructor body, so it holds the previous handler, not the
  // capture.
  engine_fatal_fn saved = engine_fatal_handler;
  FatalCapture()
  {
    // The record is shared by the tests; without a reset, calls would carry over.
    captured = CapturedFatal();
    engine_fatal_handler = capture_fatal;
  }
  ~FatalCapture() { engine_fatal_handler = saved; }
};
} // namespace

TEST(FatalSeamTest, defaultFatalWritesTheMessageToStderrAndExitsWith1)
{
  TalunSafeArg args[] = {7, "boom"};
  // Starting at args + 1 with a count of 1 passes just "boom": %s takes it, and %d, left without
  // an argument, prints as ~(%d)~.
  EXPECT_EXIT(default_engine_fatal("src/file.cpp", 12, true, "%s number %d", args + 1, 1),
              testing::ExitedWithCode(1), "FATAL ERROR: src/file.cpp,12: boom number ~\\(%d\\)~");
  EXPECT_EXIT(default_engine_fatal(nullptr, 0, true, "plain %d", args, 1), testing::ExitedWithCode(1),
              "FATAL ERROR: <unknown>,0: plain 7");
}

TEST(FatalSeamTest, defaultAssertionRaisesAFatalErrorWithTheFormattedCheck)
{
  FatalCapture capture;
  TalunSafeArg args[] = {5};
  EXPECT_FALSE(default_engine_assert(false, "a/b.cpp", 33, "func", "x > 0", "bad value %d", args, 1));
  EXPECT_EQ(captured.calls, 1);
  EXPECT_EQ(captured.file, "a/b.cpp");
  EXPECT_EQ(captured.line, 33);
  EXPECT_TRUE(captured.quit);
  EXPECT_EQ(captured.message, "assert failed in a/b.cpp:33,func() :\n\"x > 0\"\n\nbad value 5\n");

  // A true first argument changes the wording to "verify failed", and a null format drops the
  // blank line and message.
  default_engine_assert(true, "c.cpp", 1, "g", "ok()", nullptr, nullptr, 0);
  EXPECT_EQ(captured.message, "verify failed in c.cpp:1,g() :\n\"ok()\"\n");
}

TEST(FatalSeamTest, defaultAssertionPrintsPercentInTheCheckTextLiterally)
{
  FatalCapture capture;
  TalunSafeArg args[] = {4};
  // The text becomes the fatal format: a '%' of the file, function or expression must not take an argument.
  default_engine_assert(false, "100%/m.cpp", 2, "f%s", "v % 2 == 1", "v=%d", args, 1);
  EXPECT_EQ(captured.message, "assert failed in 100%/m.cpp:2,f%s() :\n\"v % 2 == 1\"\n\nv=4\n");
  // Without arguments the format is not interpreted, so nothing is doubled.
  default_engine_assert(false, "a.cpp", 3, "g", "x % 2", nullptr, nullptr, 0);
  EXPECT_EQ(captured.message, "assert failed in a.cpp:3,g() :\n\"x % 2\"\n");
}

TEST(FatalSeamTest, reportAssertCallsTheInstalledHook)
{
  // Static, because a lambda must capture nothing to convert to the hook's function pointer.
  static int hook_calls;
  hook_calls = 0;
  engine_assert_fn saved = engine_assertion_hook;
  engine_assertion_hook = [](bool verify, const char *, int line, const char *, const char *expr,
                             const char *, const TalunSafeArg *, int)
  {
    hook_calls++;
    EXPECT_TRUE(verify);
    EXPECT_EQ(line, 9);
    EXPECT_STREQ(expr, "e");
    return false;
  };
  engine_report_assert(true, "f", 9, "fn", "e");
  engine_assertion_hook = nullptr;
  engine_report_assert(true, "f", 9, "fn", "e"); // no hook: nothing happens
  engine_assertion_hook = saved;
  EXPECT_EQ(hook_calls, 1);
}
