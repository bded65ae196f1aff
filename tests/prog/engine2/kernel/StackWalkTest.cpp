#include "engine2/kernel/stackWalk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <thread>

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

namespace
{
void *const NONE = reinterpret_cast<void *>(intptr_t(-1));

// A chain of frames that the compiler keeps: each level is a separate, non-inlined call.
__attribute__((noinline)) int capture_in_chain(int depth, void **out, int capacity, int skip)
{
  if (depth > 0)
  {
    int r = capture_in_chain(depth - 1, out, capacity, skip);
    asm volatile("" ::: "memory"); // not a tail call
    return r;
  }
  return stack_capture(out, capacity, skip);
}
} // namespace

// The test program exports none of its functions: the text form names them from its symbol table.
__attribute__((noinline)) int vn_named_capture_frame(void **out, int capacity)
{
  int r = stack_capture(out, capacity, 0);
  asm volatile("" ::: "memory");
  return r;
}

__attribute__((noinline)) void vn_raise_for_context_test()
{
  raise(SIGUSR2);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void vn_parked_thread_inner()
{
  raise(SIGUSR2);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void vn_parked_thread_outer()
{
  vn_parked_thread_inner();
  asm volatile("" ::: "memory");
}

namespace
{
TEST(StackWalkTest, shortChainFillsFramesAndLeavesRestEmpty)
{
  void *all[256];
  const int total = capture_in_chain(4, all, 256, 0);
  ASSERT_GT(total, 5);
  ASSERT_LT(total, 256);

  // Skip all but the 5 outermost frames: 5 entries are stored, the other 27 stay -1.
  void *st[32];
  const int n = capture_in_chain(4, st, 32, total - 5);
  EXPECT_EQ(n, 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(st[i], all[total - 5 + i]) << i;
  for (int i = 5; i < 32; i++) EXPECT_EQ(st[i], NONE) << i;
  EXPECT_THAT(stack_to_text(st, 32), StartsWith("Call stack (5 frames):\n"));
}

TEST(StackWalkTest, capacityLimitsAndSkipDropsInnerFrames)
{
  void *all[64];
  void *few[3];
  const int total = capture_in_chain(6, all, 64, 0);
  EXPECT_EQ(capture_in_chain(6, few, 3, 0), 3);
  // The first five entries are the chain's own levels: the same return address.
  EXPECT_EQ(all[1], all[2]);
  EXPECT_EQ(few[1], all[1]);
  void *skipped[64];
  EXPECT_EQ(capture_in_chain(6, skipped, 64, 2), total - 2);
  EXPECT_EQ(skipped[0], all[2]);
}

TEST(StackWalkTest, textNamesModuleAndSymbolOrQuestionMark)
{
  void *st[8];
  ASSERT_GT(vn_named_capture_frame(st, 8), 1);
  // Entry 0 lies in vn_named_capture_frame.
  void *frames[3] = {st[0], reinterpret_cast<void *>(uintptr_t(0x10)), NONE};
  const std::string text = stack_to_text(frames, 3);
  EXPECT_THAT(text,
              MatchesRegex("Call stack \\(2 frames\\):\n"
                           "  [0-9A-F]{8,} test_engine2_kernel! vn_named_capture_frame\\(void\\*\\*, int\\)  "
                           "\\+[0-9]+/[0-9]+\n"
                           "  10       \\?\n"));
}

TEST(StackWalkTest, textGoesIntoTheCallersBufferCutAtItsSize)
{
  void *frames[4] = {reinterpret_cast<void *>(uintptr_t(0x10)), reinterpret_cast<void *>(uintptr_t(0x20)),
                     NONE, NONE};
  char buf[64];
  memset(buf, 'x', sizeof(buf));
  EXPECT_EQ(stack_to_text(frames, 4, buf, 64), 49);
  EXPECT_STREQ(buf, "Call stack (2 frames):\n  10       ?\n  20       ?\n");
  char small[16];
  EXPECT_EQ(stack_to_text(frames, 4, small, sizeof(small)), 15);
  EXPECT_STREQ(small, "Call stack (2 f");
  EXPECT_EQ(stack_to_text(frames, 4, small, 0), 0);
  // The thread's own buffer is not touched by a text written into a caller's buffer.
  const char *own = stack_to_text(frames, 1);
  stack_to_text(frames, 4, buf, 64);
  EXPECT_STREQ(own, "Call stack (1 frames):\n  10       ?\n");
}

TEST(StackWalkTest, textIsCutAtEightKiB)
{
  void *many[1000];
  for (int i = 0; i < 1000; i++) many[i] = reinterpret_cast<void *>(uintptr_t(0x1000 + i));
  const std::string text = stack_to_text(many, 1000);
  EXPECT_THAT(text, StartsWith("Call stack (1000 frames):\n  1000     ?\n  1001     ?\n"));
  EXPECT_EQ(text.size(), 8191u);
}

void *ctx_stack[32];
int ctx_frames = 0;
const void *ctx_pc = nullptr;

void on_signal(int, siginfo_t *, void *context)
{
  ctx_frames = stack_capture_from_context(ctx_stack, 32, context);
#if defined(__x86_64__)
  ctx_pc = reinterpret_cast<const void *>(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
}

TEST(StackWalkTest, contextCaptureStartsAtInterruptedCode)
{
  struct sigaction sa = {}, old = {};
  sa.sa_sigaction = &on_signal;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGUSR2, &sa, &old);
  vn_raise_for_context_test();
  sigaction(SIGUSR2, &old, nullptr);

  ASSERT_GT(ctx_frames, 2);
#if defined(__x86_64__)
  EXPECT_EQ(ctx_stack[0], ctx_pc);
#endif
  // The frames after the program counter continue into the code that raised the signal.
  const std::string text = stack_to_text(ctx_stack, 32);
  EXPECT_THAT(text, HasSubstr("! vn_raise_for_context_test()  +"));
  for (int i = ctx_frames; i < 32; i++) EXPECT_EQ(ctx_stack[i], NONE);
}

// The handler copies its context and waits, as a crash handler parks the crashing thread while another
// thread walks the copy.
ucontext_t parked_copy;
std::atomic<int> parked_state{0}; // 1 copied, 2 released

void on_park_signal(int, siginfo_t *, void *context)
{
  memcpy(&parked_copy, context, sizeof(parked_copy));
  parked_state.store(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (parked_state.load() != 2 && std::chrono::steady_clock::now() < until) sched_yield();
}

TEST(StackWalkTest, copiedContextIsWalkedFromAnotherThread)
{
  struct sigaction sa = {}, old = {};
  sa.sa_sigaction = &on_park_signal;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGUSR2, &sa, &old);
  parked_state = 0;
  std::thread parked([] { vn_parked_thread_outer(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (parked_state.load() != 1 && std::chrono::steady_clock::now() < until) sched_yield();
  ASSERT_EQ(parked_state.load(), 1);

  void *st[32];
  const int n = stack_capture_from_context(st, 32, &parked_copy);
  parked_state = 2;
  parked.join();
  sigaction(SIGUSR2, &old, nullptr);

  // The walk leaves the signal-raising code and passes both named frames of the parked thread in order.
  const std::string text = stack_to_text(st, 32);
  EXPECT_GT(n, 3) << text;
  const size_t inner = text.find("! vn_parked_thread_inner()  +");
  const size_t outer = text.find("! vn_parked_thread_outer()  +");
  ASSERT_NE(inner, std::string::npos) << text;
  ASSERT_NE(outer, std::string::npos) << text;
  EXPECT_LT(inner, outer);
  for (int i = n; i < 32; i++) EXPECT_EQ(st[i], NONE);
}

TEST(StackWalkTest, contextWithoutProgramCounterStoresNothing)
{
  ucontext_t zero = {};
  void *st[4];
  EXPECT_EQ(stack_capture_from_context(st, 4, &zero), 0);
  EXPECT_EQ(stack_capture_from_context(st, 4, nullptr), 0);
  for (void *p : st) EXPECT_EQ(p, NONE);
}
} // namespace
