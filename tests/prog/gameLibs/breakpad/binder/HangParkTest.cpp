// Parking a thread with the private signal while a report runs, and letting it go on afterwards.
#include "gameLibs/breakpad/binder/internal/crashHandler.h"

#include "engine2/kernel/stackWalk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace detail = breakpad::detail;

std::atomic<int> spinner_tid{0};
std::atomic<long> spins{0};
std::atomic<bool> stop_spinning{false};

// Exported so that the call-stack text names it.
__attribute__((noinline)) void vn_test_spin_loop()
{
  spinner_tid.store(int(syscall(SYS_gettid)));
  while (!stop_spinning.load()) spins.fetch_add(1);
}

namespace
{
struct ParkResult
{
  bool parked = false;
  pid_t hangTid = 0;
  long spinsWhileParked = -1;
  std::string stack;
};
ParkResult result;
pid_t park_target = 0;
int park_timeout_ms = 2000;

void park_work(detail::CrashEvent &ev)
{
  result.parked = detail::park_thread(ev, park_target, park_timeout_ms);
  if (result.parked)
  {
    result.hangTid = ev.hang.tid;
    void *frames[32];
    stack_capture_from_context(frames, 32, &ev.hang.context);
    result.stack = stack_to_text(frames, 32);
    const long before = spins.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    result.spinsWhileParked = spins.load() - before;
  }
  detail::mark_dump_written();
  detail::mark_callbacks_started();
  if (result.parked) detail::resume_parked_thread();
  ev.succeeded = true;
}

bool wait_for(const std::function<bool()> &cond)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond())
  {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class HangParkTest : public testing::Test
{
protected:
  void SetUp() override
  {
    result = ParkResult();
    detail::HandlerOptions options;
    options.work = &park_work;
    ASSERT_TRUE(detail::install_crash_handler(options));
  }
  void TearDown() override { detail::uninstall_crash_handler(); }
};

TEST_F(HangParkTest, parkedThreadIsCapturedStandsStillAndGoesOn)
{
  // From the start at every run: the id and count of an earlier run's spinner would pass the wait.
  spinner_tid = 0;
  spins = 0;
  stop_spinning = false;
  std::thread spinner(&vn_test_spin_loop);
  ASSERT_TRUE(wait_for([] { return spinner_tid.load() != 0 && spins.load() > 1000; }));
  park_target = spinner_tid.load();

  EXPECT_TRUE(detail::request_dump(nullptr, nullptr));
  EXPECT_TRUE(result.parked);
  EXPECT_EQ(result.hangTid, park_target);
  EXPECT_EQ(result.spinsWhileParked, 0);
#if !defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds signals back until the thread is inside its runtime, and the walk does not
  // always climb out of it there; the parking itself is still checked above.
  EXPECT_NE(result.stack.find("vn_test_spin_loop()"), std::string::npos) << result.stack;
#endif

  // Resumed: it counts again.
  const long after = spins.load();
  EXPECT_TRUE(wait_for([&] { return spins.load() > after + 1000; }));
  stop_spinning = true;
  spinner.join();
}

TEST_F(HangParkTest, threadThatDoesNotAnswerIsNotParkedLater)
{
  // A thread that blocks the private signal cannot stop in time; when it unblocks it later, the
  // withdrawn request must not park it.
  std::atomic<int> phase{0};
  std::atomic<long> work{0};
  std::atomic<int> tid{0};
  std::thread blocked(
      [&]
      {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, detail::park_signal());
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        tid = int(syscall(SYS_gettid));
        while (phase.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        while (phase.load() == 1) work.fetch_add(1);
      });
  ASSERT_TRUE(wait_for([&] { return tid.load() != 0; }));
  park_target = tid.load();
  park_timeout_ms = 200;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(detail::request_dump(nullptr, nullptr));
  EXPECT_FALSE(result.parked);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  park_timeout_ms = 2000;

  phase = 1;
  EXPECT_TRUE(wait_for([&] { return work.load() > 1000; }));
  phase = 2;
  blocked.join();
}

TEST_F(HangParkTest, missingThreadFailsAtOnce)
{
  park_target = 0x7ffffff0;
  EXPECT_TRUE(detail::request_dump(nullptr, nullptr));
  EXPECT_FALSE(result.parked);
}
} // namespace
