/*
 * Checks how the log hands text to its sink: how many calls a line takes, what is dropped or
 * cleaned, and what happens with nested and parallel logging. The sink and the newline flag are
 * global to the process, so each test swaps them for its own run and the earlier ones come back
 * afterwards. Most tests do this with a capture object that records every sink call as one string.
 */
#include "tessor2/base/tsLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "support/tsLogCapture.h"

using Calls = std::vector<std::string>;

namespace
{

// A va_list can only be made inside a variadic function, so this wrapper is what lets a test reach
// tsLogV.
void forwardV(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  tsLogV(fmt, args);
  va_end(args);
}

} // namespace

TEST(TsLogTest, newlineFlagDecidesTheNumberOfSinkCalls)
{
  {
    TsLogCapture cap(true);
    tsLog("line %d of %s", 1, "two");
    EXPECT_EQ(cap.calls(), (Calls{"line 1 of two", "\n"}));
  }
  {
    TsLogCapture cap(false);
    tsLog("line %d", 2);
    forwardV("via %s", "tsLogV");
    tsLogNoLock("unlocked %c", 'x');
    EXPECT_EQ(cap.calls(), (Calls{"line 2", "via tsLogV", "unlocked x"}));
  }
}

TEST(TsLogTest, emptyLinesReachNoSink)
{
  TsLogCapture cap(true);
  tsLog("%s", "");
  tsLogNoLock("%s", "");
  tsLogEmit(nullptr);
  tsLogEmit("");
  EXPECT_TRUE(cap.calls().empty());
}

TEST(TsLogTest, longLinesHaveNoLengthLimit)
{
  TsLogCapture cap;
  const std::string big(100000, 'q');
  tsLog("<%s>", big.c_str());
  ASSERT_EQ(cap.calls().size(), 1u);
  EXPECT_EQ(cap.calls()[0], "<" + big + ">");
}

TEST(TsLogTest, rawCleansControlBytesAndCutsAt1024)
{
  {
    TsLogCapture cap(false);
    tsLogRaw("a\r\n", 3);
    tsLogRaw("x", 0);
    // The array has no terminator and starts with a zero byte, so its length must be passed. Zero
    // and tab become spaces, while bytes from 0x80 up pass unchanged.
    const char bytes[] = {'\0', '\t', 'z', '\x80', '\xFF'};
    tsLogRaw(bytes, sizeof(bytes));
    EXPECT_EQ(cap.calls(), (Calls{"a  ", "  z\x80\xFF"}));
  }
  {
    TsLogCapture cap(true);
    tsLogRaw("a\r\n", 3);
    EXPECT_EQ(cap.calls(), (Calls{"a  \n"})); // one call with the line end in it
  }
  const std::string block(5000, 'r');
  for (bool newline : {true, false})
  {
    TsLogCapture cap(newline);
    tsLogRaw(block.data(), block.size());
    // A block that reaches the limit takes two calls: 1024 bytes, then the line end, which is an
    // empty string when the flag is off. The 1023 bytes below fit in one call.
    EXPECT_EQ(cap.calls(), (Calls{std::string(1024, 'r'), newline ? "\n" : ""}));
  }
  {
    TsLogCapture cap(false);
    tsLogRaw(block.data(), 1023);
    EXPECT_EQ(cap.calls(), (Calls{std::string(1023, 'r')}));
  }
}

TEST(TsLogTest, nullSinkSilencesAndIsReturnedBack)
{
  TsLogCapture cap;
  // Setting a sink returns the one before it. This keeps the capture's sink so that it can be put
  // back below, after which lines are recorded again.
  const TsLogSink mine = tsSetLogSink(nullptr);
  tsLog("dropped");
  tsLogRaw("dropped", 7);
  EXPECT_EQ(tsSetLogSink(nullptr), nullptr);
  EXPECT_EQ(tsSetLogSink(mine), nullptr);
  tsLog("kept");
  EXPECT_EQ(cap.calls(), (Calls{"kept"}));
}

namespace
{

std::atomic<int> g_nested{0};

void reentrantSink(const char *line)
{
  // A sink that logs again on the same thread must not block on the log lock.
  if (g_nested.fetch_add(1) == 0) tsLog("nested after %s", line);
}

} // namespace

TEST(TsLogTest, sinkMayLogOnItsOwnThread)
{
  g_nested = 0; // from the start at every run of the test
  const bool savedNewline = tsLogAddNewline;
  tsLogAddNewline = false;
  const TsLogSink old = tsSetLogSink(&reentrantSink);
  tsLog("outer");
  tsSetLogSink(old);
  tsLogAddNewline = savedNewline;
  EXPECT_EQ(g_nested.load(), 2);
}

TEST(TsLogTest, defaultSinkWritesToStderr)
{
  TsLogCapture cap; // restores the sink in force before the test
  tsSetLogSink(&tsLogStderrSink);
  tsLogAddNewline = true;
  testing::internal::CaptureStderr();
  tsLog("to stderr %d", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr 7\n");
}

TEST(TsLogTest, linesFromManyThreadsNeverInterleave)
{
  TsLogCapture cap(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(
        [t]
        {
          for (int i = 0; i < 200; ++i) tsLog("t%d-%d", t, i);
        });
  for (std::thread &t : threads) t.join();
  const Calls calls = cap.calls();
  // 4 threads times 200 lines times 2 calls, text and line end. Text must sit at even indexes and
  // its line end right after it.
  ASSERT_EQ(calls.size(), 1600u);
  for (size_t i = 0; i < calls.size(); i += 2)
  {
    EXPECT_EQ(calls[i][0], 't');
    EXPECT_EQ(calls[i + 1], "\n") << "a line end was separated from its line at " << i;
  }
}
