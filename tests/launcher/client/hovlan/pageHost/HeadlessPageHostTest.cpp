/*
 * Checks how HeadlessPageHost carries calls in both directions between page functions and native
 * functions. A native runs inside call(), which hands back its result. A page function passed to
 * invoke() is only queued, from whatever thread, and runs later in runPending(),
 * waitAndRunPending() or run(), or before the call() during which it was queued returns. The tests
 * record what ran in local variables captured by reference and compare the order, the counts and
 * the results. The last test covers the window side, where the host keeps a record of what it was
 * asked to do.
 */
#include "hovlan/pageHost/HeadlessPageHost.h"

#include "support/engineLogCapture.h"
#include "support/scriptValuePrint.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
ScriptValue text(const char *s)
{
  return ScriptValue::string(s);
}
} // namespace

TEST(HeadlessPageHostTest, aNativeRunsOnlyForItsNameAndArgumentCount)
{
  HeadlessPageHost host;
  std::vector<ScriptArgs> calls;
  host.registerNative("log", 1,
                      [&](const ScriptArgs &a)
                      {
                        calls.push_back(a);
                        return ScriptValue(true);
                      });
  host.registerNative("getGameFolder", 0, [](const ScriptArgs &) { return text("/games/"); });
  EngineLogCapture log;
  // A default ScriptValue is undefined, the result when no native takes the call. The rows miss on
  // the count, on letter case, on a trailing blank and on an empty name. An undefined argument
  // still counts as one, so getGameFolder, registered with 0, doesn't take it.
  struct Case
  {
    const char *name;
    ScriptArgs args;
    ScriptValue result;
  } cases[] = {
      {"log", {text("hello")}, ScriptValue(true)},       {"log", {}, ScriptValue()},
      {"log", {text("a"), text("b")}, ScriptValue()},    {"Log", {text("hello")}, ScriptValue()},
      {"log ", {text("hello")}, ScriptValue()},          {"getGameFolder", {}, text("/games/")},
      {"getGameFolder", {ScriptValue()}, ScriptValue()}, {"", {}, ScriptValue()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(host.call(c.name, c.args), c.result) << c.name << " " << c.args.size();
  // Of the eight rows only the first may reach the lambda, so one recorded call shows that a
  // mismatch is found before the native runs. It has to be an ASSERT because the next check reads
  // calls[0].
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], text("hello"));
  // Calls nobody takes are silent.
  EXPECT_EQ(log.text(), "");

  // A later registration replaces the earlier one, whatever its count.
  host.registerNative("log", 2, [](const ScriptArgs &) { return ScriptValue(2); });
  // The one-argument call that worked above now gives undefined: a name has a single registration,
  // not one for each argument count.
  EXPECT_EQ(host.call("log", {text("a")}), ScriptValue());
  EXPECT_EQ(host.call("log", {text("a"), text("b")}), ScriptValue(2));
}

TEST(HeadlessPageHostTest, aThrowingNativeGivesUndefinedAndALogLine)
{
  HeadlessPageHost host;
  // The lambda needs its return type spelled out, since a body that only throws would otherwise be
  // deduced as returning void.
  host.registerNative("broken", 0,
                      [](const ScriptArgs &) -> ScriptValue { throw std::runtime_error("no disk"); });
  EngineLogCapture log;
  EXPECT_EQ(host.call("broken", {}), ScriptValue());
  EXPECT_TRUE(log.contains("Native broken failed: no disk"));
}

// The native queues one call itself and one from another thread. Both have to wait until the
// native's own body is done, and both have to be finished when call() hands its result back.
TEST(HeadlessPageHostTest, pageCallsQueuedDuringANativeCallRunBeforeItReturns)
{
  HeadlessPageHost host;
  std::vector<std::string> order;
  ScriptValue first =
      host.makeFunction([&](const ScriptArgs &a) { order.push_back("first " + a[0].toString()); });
  ScriptValue second =
      host.makeFunction([&](const ScriptArgs &a) { order.push_back("second " + a[0].toString()); });
  host.registerNative("work", 0,
                      [&](const ScriptArgs &)
                      {
                        host.invoke(first, {ScriptValue(1)});
                        // Joining here fixes the order: the second call is queued after the first
                        // and before "returning" is recorded.
                        std::thread([&] { host.invoke(second, {ScriptValue(2)}); }).join();
                        order.push_back("returning");
                        return ScriptValue(true);
                      });
  EXPECT_EQ(host.call("work", {}), ScriptValue(true));
  EXPECT_EQ(order, (std::vector<std::string>{"returning", "first 1", "second 2"}));
  // Nothing may be left over, or the calls would run a second time.
  EXPECT_EQ(host.runPending(), 0u);
}

TEST(HeadlessPageHostTest, aFunctionCallingANativeKeepsTheOrderOfCallsQueuedBeforeIt)
{
  HeadlessPageHost host;
  std::vector<int> seen;
  ScriptValue record = host.makeFunction([&](const ScriptArgs &a) { seen.push_back(*a[0].intData()); });
  host.registerNative("more", 0,
                      [&](const ScriptArgs &)
                      {
                        host.invoke(record, {ScriptValue(4)});
                        return ScriptValue(true);
                      });
  // The first call makes a native call that queues 4; 2 and 3 were queued before it.
  ScriptValue callsNative = host.makeFunction(
      [&](const ScriptArgs &)
      {
        seen.push_back(1);
        host.call("more", {});
      });
  host.invoke(callsNative, {});
  host.invoke(record, {ScriptValue(2)});
  host.invoke(record, {ScriptValue(3)});
  host.runPending();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
}

TEST(HeadlessPageHostTest, callsOfAnEarlierPageOrOfAReleasedFunctionAreDropped)
{
  HeadlessPageHost host;
  int oldCalls = 0, newCalls = 0, kept = 0;
  // Made before reload(), so it belongs to the earlier page even though the value itself is still
  // held here.
  ScriptValue old = host.makeFunction([&](const ScriptArgs &) { oldCalls++; });
  host.reload();
  ScriptValue fresh = host.makeFunction([&](const ScriptArgs &) { newCalls++; });
  ScriptValue other = host.makeFunction([&](const ScriptArgs &) { kept++; });
  // As in a fresh web process, the new page's first function has the old page's id.
  ASSERT_EQ(old.functionRef()->id, fresh.functionRef()->id);
  host.invoke(old, {});
  host.invoke(fresh, {});
  // Release takes effect in the order of the calls: the invoke before it still runs, the one after
  // it is dropped.
  host.release(fresh);
  host.invoke(fresh, {});
  host.invoke(ScriptValue(3), {});
  host.invoke(other, {});
  // Five calls were made. The old function, the released one and the number 3 are dropped, which
  // leaves one run of fresh and one of other.
  EXPECT_EQ(host.runPending(), 2u);
  EXPECT_EQ(oldCalls, 0);
  EXPECT_EQ(newCalls, 1);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(host.liveFunctions(), 1u);
}

TEST(HeadlessPageHostTest, callsFromThreadsKeepTheOrderOfEachThread)
{
  HeadlessPageHost host;
  constexpr int threads = 4, perThread = 1000;
  // One list for each worker, picked by the first argument. The lists need no lock because record
  // runs on this thread, while the workers only queue.
  std::vector<std::vector<int>> seen(threads);
  ScriptValue record =
      host.makeFunction([&](const ScriptArgs &a) { seen[*a[0].intData()].push_back(*a[1].intData()); });
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back(
        [&, t]
        {
          for (int i = 0; i < perThread; i++) host.invoke(record, {ScriptValue(t), ScriptValue(i)});
        });
  // The UI thread delivers while the workers still queue.
  size_t delivered = 0;
  // Ends once all 4000 calls are counted or when the wait returns false; in the second case the
  // checks below report what is missing.
  while (delivered < size_t(threads * perThread) && host.waitAndRunPending(10000))
  {
    delivered = 0;
    for (const auto &s : seen) delivered += s.size();
  }
  // The workers must be joined before the ASSERTs, which can leave the test early: destroying a
  // thread that is still joinable ends the process. After the join nothing more can be queued, so
  // the runPending() that follows picks up the rest.
  for (std::thread &w : workers) w.join();
  host.runPending();
  for (int t = 0; t < threads; t++)
  {
    ASSERT_EQ(seen[t].size(), size_t(perThread)) << t;
    for (int i = 0; i < perThread; i++) ASSERT_EQ(seen[t][i], i) << t;
  }
}

TEST(HeadlessPageHostTest, theWindowCallsAreRecordedAndRunEndsWithTheQuitCode)
{
  HeadlessPageHost host;
  EXPECT_TRUE(host.load("this://app/main.htm"));
  host.show(true);
  host.present("token-1");
  EXPECT_EQ(host.loads(), std::vector<std::string>{"this://app/main.htm"});
  EXPECT_EQ(host.shows(), 1);
  EXPECT_TRUE(host.shownMinimized());
  EXPECT_EQ(host.presents(), std::vector<std::string>{"token-1"});
  // With nothing queued and no quit() yet, run() comes back at once with 0 instead of waiting.
  EXPECT_EQ(host.run(), 0);
  int ran = 0;
  host.invoke(host.makeFunction([&](const ScriptArgs &) { ran++; }), {});
  host.quit(7);
  EXPECT_TRUE(host.quitCalled());
  // The function was queued before quit(7), and run() still delivers it before returning the code.
  EXPECT_EQ(host.run(), 7);
  EXPECT_EQ(ran, 1);
}
