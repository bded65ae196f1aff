#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsWaitableTimer.h"

#include "support/testWait.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace
{
// Runs a call that must return at once (an unlimited wait on an event that is already set or closed)
// on a helper thread: its result, or nullopt when it has not returned after kTestWaitMs. A call that
// hangs is left behind on its detached thread, and the test fails instead of hanging.
template <typename F> std::optional<std::invoke_result_t<F>> returnsPromptly(F call)
{
  using R = std::invoke_result_t<F>;
  auto done = std::make_shared<std::promise<R>>();
  std::future<R> result = done->get_future();
  std::thread([done, call] { done->set_value(call()); }).detach();
  if (result.wait_for(std::chrono::milliseconds(kTestWaitMs)) != std::future_status::ready)
    return std::nullopt;
  return result.get();
}
} // namespace

TEST(TsEventTest, manualResetStaysSetUntilReset)
{
  TsEvent e;
  EXPECT_FALSE(e.isSet());
  EXPECT_FALSE(e.wait(0));
  EXPECT_TRUE(e.set());
  EXPECT_TRUE(e.set()); // setting twice is harmless
  EXPECT_TRUE(e.isSet());
  EXPECT_TRUE(e.wait(0));
  EXPECT_EQ(returnsPromptly([&] { return e.wait(-1); }), true); // waiting does not consume
  EXPECT_TRUE(e.reset());
  EXPECT_FALSE(e.isSet());
  EXPECT_TRUE(e.reset());
  EXPECT_FALSE(e.wait(20));
}

TEST(TsEventTest, closedEventFails)
{
  TsEvent e;
  e.set();
  e.close();
  e.close();
  EXPECT_FALSE(e.isSet());
  EXPECT_FALSE(e.set());
  EXPECT_FALSE(e.reset());
  EXPECT_EQ(returnsPromptly([&] { return e.wait(-1); }), false); // returns at once
}

TEST(TsEventTest, waitWakesWhenAnotherThreadSets)
{
  TsEvent go, done;
  int payload = 0;
  std::thread worker(
      [&]
      {
        if (!go.wait(kTestWaitMs)) return;
        payload += 1; // ordered after the main thread's write by the event
        done.set();
      });
  payload = 41;
  go.set();
  EXPECT_TRUE(done.wait(kTestWaitMs));
  worker.join();
  EXPECT_EQ(payload, 42);
}

TEST(TsEventTest, waitAnyCases)
{
  TsEvent a, b, c;
  TsEvent *events[] = {&a, &b, &c};
  EXPECT_EQ(returnsPromptly([&] { return TsEvent::waitAny(events, 0, -1); }), -1); // no wait at all
  EXPECT_EQ(returnsPromptly([&] { return TsEvent::waitAny(nullptr, 3, -1); }), -1);
  EXPECT_EQ(TsEvent::waitAny(events, 3, 0), -1); // none set: time-out
  EXPECT_EQ(TsEvent::waitAny(events, 3, 30), -1);
  b.set();
  EXPECT_EQ(returnsPromptly([&] { return TsEvent::waitAny(events, 2, -1); }), 1);
  EXPECT_EQ(TsEvent::waitAny(events, 1, 0), -1); // b is outside the first one
  c.set();
  a.set();
  EXPECT_EQ(TsEvent::waitAny(events, 3, kTestWaitMs), 0); // the lowest index wins
  TsEvent *withNull[] = {&a, nullptr};
  EXPECT_EQ(TsEvent::waitAny(withNull, 2, 0), -1);
  a.reset();
  b.close();
  EXPECT_EQ(TsEvent::waitAny(events, 3, 0), -1); // a closed event fails the wait
}

TEST(TsEventTest, waitAnyWakesOnALaterSet)
{
  TsEvent a, b;
  TsEvent *events[] = {&a, &b};
  std::thread setter([&] { b.set(); });
  EXPECT_EQ(TsEvent::waitAny(events, 2, kTestWaitMs), 1);
  setter.join();
}

TEST(TsWaitableTimerTest, firesPeriodicallyAndAutoResets)
{
  TsWaitableTimer timer;
  EXPECT_FALSE(timer.wait(0)); // never started
  EXPECT_FALSE(timer.isSignalled());
  ASSERT_TRUE(timer.start(0)); // fires once, at once
  EXPECT_TRUE(timer.wait(5000));
  EXPECT_FALSE(timer.isSignalled()); // the firing was consumed and there is no period
  ASSERT_TRUE(timer.start(1));
  EXPECT_EQ(timer.period(), 1);
  EXPECT_TRUE(timer.wait(5000));
  EXPECT_TRUE(timer.wait(5000)); // periodic
}

TEST(TsWaitableTimerTest, restartReusesTheTimerWithTheNewPeriod)
{
  TsWaitableTimer timer;
  ASSERT_TRUE(timer.start(1));
  EXPECT_TRUE(timer.wait(5000));
  ASSERT_TRUE(timer.start(3600 * 1000)); // re-armed: the next firing is an hour away
  EXPECT_EQ(timer.period(), 3600 * 1000);
  EXPECT_FALSE(timer.wait(30));
  EXPECT_FALSE(timer.start(-1));
  timer.close();
  EXPECT_FALSE(timer.wait(0));
  EXPECT_TRUE(timer.start(0)); // a new timer after close
  EXPECT_TRUE(timer.wait(5000));
}
