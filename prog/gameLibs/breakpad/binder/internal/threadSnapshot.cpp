/*
 * Copies a thread's register context, then up to STACK_COPY_BYTES of its stack, into a snapshot
 * whose storage the caller owns. The stack pointer comes from the copied context, and the stack is
 * read through read_own_memory, so a bad address gives a short or empty copy instead of a fault.
 */
#include "gameLibs/breakpad/binder/internal/threadSnapshot.h"

#include "gameLibs/breakpad/binder/internal/procMaps.h"

#include <string.h>

namespace breakpad::detail
{
namespace
{
// Leaf functions may keep data below the stack pointer.
constexpr uint64_t RED_ZONE = 128;
constexpr uint64_t PAGE = 4096;
// After a stack overflow the stack pointer lies in the guard page: the readable stack starts above it.
constexpr int UNREADABLE_PAGES_SKIPPED = 4;
} // namespace

uint64_t snapshot_pc(const ThreadSnapshot &s)
{
#if defined(__x86_64__)
  return uint64_t(s.context.uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return s.context.uc_mcontext.pc;
#else
  return 0;
#endif
}

uint64_t snapshot_sp(const ThreadSnapshot &s)
{
#if defined(__x86_64__)
  return uint64_t(s.context.uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return s.context.uc_mcontext.sp;
#else
  return 0;
#endif
}

void capture_thread(ThreadSnapshot &out, const ucontext_t *context, pid_t tid)
{
  out.tid = tid;
  memcpy(&out.context, context, sizeof(ucontext_t));
#if defined(__x86_64__)
  if (context->uc_mcontext.fpregs)
  {
    memcpy(&out.fpstate, context->uc_mcontext.fpregs, sizeof(out.fpstate));
    // The copied pointer still leads to the source's floating-point state, so it is turned to the
    // snapshot's own copy.
    out.context.uc_mcontext.fpregs = &out.fpstate;
  }
#endif
  // Cleared before the early return, so a reused snapshot does not keep an old size.
  out.stackStart = 0;
  out.stackSize = 0;
  uint64_t sp = snapshot_sp(out);
  if (!out.stack || sp == 0) return;
  uint64_t start = sp > RED_ZONE ? sp - RED_ZONE : 0;
  for (int i = 0; i <= UNREADABLE_PAGES_SKIPPED; i++)
  {
    size_t n = read_own_memory(start, out.stack, STACK_COPY_BYTES);
    if (n > 0)
    {
      out.stackStart = start;
      out.stackSize = n;
      return;
    }
    // Goes on at the next page boundary: sp 0x5010 starts the read at 0x4F90, and if that fails
    // the next try is 0x5000.
    start = (start & ~(PAGE - 1)) + PAGE;
  }
}
} // namespace breakpad::detail
