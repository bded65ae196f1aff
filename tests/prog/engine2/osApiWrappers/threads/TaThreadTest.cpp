#include "engine2/osApiWrappers/threadUtil.h"
#include "engine2/osApiWrappers/threads.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fenv.h>
#include <new>
#include <pthread.h>
#include <stdexcept>
#include <string>

namespace
{
// Waits (bounded) until the condition holds.
template <typename F> bool eventually(F cond, int ms = 5000)
{
  for (int i = 0; i < ms; i++)
  {
    if (cond()) return true;
    sleep_msec(1);
  }
  return cond();
}

class GateThread final : public TaThread
{
public:
  using TaThread::TaThread;
  void execute() override
  {
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof(buf));
    sysName = buf;
    fpTraps = fegetexcept();
    entered = true;
    while (!release.load()) sleep_msec(1);
  }
  std::atomic<bool> entered{false}, release{false};
  std::string sysName;
  int fpTraps = -1;
};

class ThrowingThread final : public TaThread
{
public:
  ThrowingThread() : TaThread("Thrower") {}
  void execute() override { throw std::runtime_error("no room"); }
};

// Deletes itself as its last act, as fire-and-forget sender threads do.
class SelfDeletingThread final : public TaThread
{
public:
  explicit SelfDeletingThread(std::atomic<int> &done) : TaThread("SelfDeleting", 64 << 10), done_(done) {}
  void execute() override
  {
    std::atomic<int> &done = done_;
    delete this;
    done++;
  }

private:
  std::atomic<int> &done_;
};
} // namespace

TEST(TaThreadTest, runsOnceAndReportsItsState)
{
  GateThread t("Worker thread with a rather long name", 64 << 10, 0);
  EXPECT_STREQ(t.getName(), "Worker thread with a rather lon"); // cut to 31 bytes
  EXPECT_EQ(t.getState(), 0);
  ASSERT_TRUE(t.start());
  EXPECT_FALSE(t.start()); // started already
  ASSERT_TRUE(eventually([&] { return t.entered.load(); }));
  EXPECT_EQ(t.getState(), 1);
  EXPECT_TRUE(is_thread_in_list(&t));
  EXPECT_EQ(t.sysName, "Worker thread w"); // the system keeps 15 bytes
  t.release = true;
  ASSERT_TRUE(eventually([&] { return t.getState() == 2; }));
  t.terminate();
  EXPECT_EQ(t.getState(), 0);
  EXPECT_FALSE(is_thread_in_list(&t));
}

// An exception that leaves the body would end the whole process: it is logged and the thread ends.
TEST(TaThreadTest, anExceptionOutOfTheBodyIsLoggedAndTheThreadEnds)
{
  EngineLogCapture cap;
  ThrowingThread t;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(eventually([&] { return t.getState() == 2; }));
  t.terminate();
  EXPECT_TRUE(cap.contains("Thrower ended by an exception: no room"));
}

TEST(TaThreadTest, defaultNameAndStackFloor)
{
  GateThread t(nullptr, 1024, 0);
  EXPECT_STREQ(t.getName(), "TaThread");
  t.release = true;
  ASSERT_TRUE(t.start()); // a tiny stack is raised to the floor, so the body still runs
  ASSERT_TRUE(eventually([&] { return t.getState() == 2; }));
}

TEST(TaThreadTest, terminateFromOutsideWaitsForTheBody)
{
  auto *t = new GateThread("Gate");
  ASSERT_TRUE(t->start());
  ASSERT_TRUE(eventually([&] { return t->entered.load(); }));
  std::thread releaser(
      [t]
      {
        sleep_msec(50);
        t->release = true;
      });
  delete t; // must not free the object while the body still polls it
  releaser.join();
}

TEST(TaThreadTest, bodyMayDeleteItsObject)
{
  std::atomic<int> done{0};
  for (int i = 0; i < 50; i++) ASSERT_TRUE((new SelfDeletingThread(done))->start());
  ASSERT_TRUE(eventually([&] { return done.load() == 50; }));
}

namespace
{
// Either ends its own object in the body and then lingers until told to return, or blocks on a flag.
class PlacedThread final : public TaThread
{
public:
  PlacedThread(bool endSelf, std::atomic<bool> &entered, std::atomic<bool> &hold)
      : TaThread("Placed"), endSelf_(endSelf), entered_(entered), hold_(hold)
  {
  }
  void execute() override
  {
    std::atomic<bool> &entered = entered_, &hold = hold_;
    if (endSelf_) this->~PlacedThread();
    entered = true;
    while (hold.load()) sleep_msec(1);
  }

private:
  bool endSelf_;
  std::atomic<bool> &entered_, &hold_;
};
} // namespace

TEST(TaThreadTest, endOfAnOldRunDoesNotFinishANewObjectAtTheSameAddress)
{
  alignas(PlacedThread) unsigned char storage[sizeof(PlacedThread)];
  std::atomic<bool> firstEntered{false}, holdFirst{true};
  ASSERT_TRUE((new (storage) PlacedThread(true, firstEntered, holdFirst))->start());
  ASSERT_TRUE(eventually([&] { return firstEntered.load(); }));

  // A new object takes the address and runs while the first run is still ending.
  std::atomic<bool> secondEntered{false}, holdSecond{true};
  auto *second = new (storage) PlacedThread(false, secondEntered, holdSecond);
  ASSERT_TRUE(second->start());
  ASSERT_TRUE(eventually([&] { return secondEntered.load(); }));
  holdFirst = false;
  sleep_msec(50); // let the first run return and report its end
  EXPECT_EQ(second->getState(), 1);
  holdSecond = false;
  ASSERT_TRUE(eventually([&] { return second->getState() == 2; }));
  second->~PlacedThread();
}

TEST(TaThreadTest, threadsTakeTheStoredFloatingPointMode)
{
  set_fp_exceptions(true);
  EXPECT_TRUE(get_fp_exceptions());
  GateThread t("Fp");
  t.release = true;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(eventually([&] { return t.getState() == 2; }));
  set_fp_exceptions(false);
  EXPECT_EQ(t.fpTraps, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  EXPECT_EQ(fegetexcept(), 0);
}

TEST(TaThreadTest, listKeepsOrderUnderRemoval)
{
  GateThread a("a"), b("b"), c("c");
  push_thread_to_list(&a);
  push_thread_to_list(&b);
  push_thread_to_list(&c);
  EXPECT_TRUE(remove_thread_from_list(&b));
  EXPECT_FALSE(remove_thread_from_list(&b));
  EXPECT_TRUE(remove_thread_from_list(&c)); // the tail
  GateThread d("d");
  push_thread_to_list(&d);
  EXPECT_TRUE(is_thread_in_list(&a));
  EXPECT_TRUE(is_thread_in_list(&d));
  EXPECT_TRUE(remove_thread_from_list(&a));
  EXPECT_TRUE(remove_thread_from_list(&d));
  EXPECT_FALSE(is_thread_in_list(&a));
}
