/*
 * Walks a stack from saved registers by attaching libdwfl to the running process through
 * callbacks. One WalkState, local to unwind_from_context, links them: next_thread hands it on as
 * the thread argument, set_initial_registers takes the starting registers from it, and on_frame
 * collects the program counters in it, innermost first.
 */
#include "engine2/kernel/internal/contextUnwind.h"

#include "engine2/kernel/internal/selfDwfl.h"

#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{
struct WalkState
{
  const ucontext_t *uc;
  pid_t tid;
  void **pcs;
  int capacity;
  int stored;
};

pid_t next_thread(Dwfl *, void *arg, void **thread_arg)
{
  // The thread argument is null on the first call and keeps its value afterwards, so the second
  // call ends the enumeration after one thread.
  if (*thread_arg) return 0;
  *thread_arg = arg;
  return static_cast<WalkState *>(arg)->tid;
}

// Reads through the kernel so that a wrong address in a broken stack fails the read instead of
// faulting in the walker.
bool memory_read(Dwfl *, Dwarf_Addr addr, Dwarf_Word *result, void *)
{
  iovec local = {result, sizeof(*result)};
  iovec remote = {reinterpret_cast<void *>(uintptr_t(addr)), sizeof(*result)};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(sizeof(*result));
}

bool set_initial_registers(Dwfl_Thread *thread, void *arg)
{
  const ucontext_t *uc = static_cast<WalkState *>(arg)->uc;
#if defined(__x86_64__)
  // DWARF numbering: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8..r15, return address (rip).
  const greg_t *g = uc->uc_mcontext.gregs;
  const int order[17] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
                         REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
  Dwarf_Word regs[17];
  for (int i = 0; i < 17; i++) regs[i] = Dwarf_Word(g[order[i]]);
  return dwfl_thread_state_registers(thread, 0, 17, regs);
#elif defined(__aarch64__)
  // x0 to x30 and sp fill DWARF numbers 0 to 31; the program counter is outside that range and is
  // set by a separate call.
  Dwarf_Word regs[32];
  for (int i = 0; i < 31; i++) regs[i] = uc->uc_mcontext.regs[i];
  regs[31] = uc->uc_mcontext.sp;
  if (!dwfl_thread_state_registers(thread, 0, 32, regs)) return false;
  dwfl_thread_state_register_pc(thread, uc->uc_mcontext.pc);
  return true;
#else
  (void)uc;
  (void)thread;
  return false;
#endif
}

const Dwfl_Thread_Callbacks thread_callbacks = {
    .next_thread = next_thread,
    .get_thread = nullptr,
    .memory_read = memory_read,
    .set_initial_registers = set_initial_registers,
    .detach = nullptr,
    .thread_detach = nullptr,
};

int on_frame(Dwfl_Frame *frame, void *arg)
{
  WalkState *st = static_cast<WalkState *>(arg);
  Dwarf_Addr pc = 0;
  if (!dwfl_frame_pc(frame, &pc, nullptr) || pc == 0) return DWARF_CB_ABORT;
  // The first frame is the context's own program counter, which the caller has stored already.
  if (st->stored == 0)
    st->stored = 1;
  else
    st->pcs[st->stored++] = reinterpret_cast<void *>(uintptr_t(pc));
  // Stopping at capacity keeps the next store inside pcs: with capacity 1 the first frame already
  // ends the walk.
  return st->stored < st->capacity ? DWARF_CB_OK : DWARF_CB_ABORT;
}
} // namespace

// The caller must have put the context's program counter in pcs[0]; that entry is counted here but
// not written.
int unwind_from_context(void **pcs, int capacity, const void *ucontext)
{
  if (capacity <= 0 || !ucontext) return 0;
  WalkState st{static_cast<const ucontext_t *>(ucontext), gettid(), pcs, capacity, 0};
  Dwfl *dwfl = self_dwfl_begin();
  if (!dwfl) return 0;
  // The walk's result is ignored, because a stop by on_frame or a failed step still leaves the
  // frames collected so far, which st.stored counts.
  if (dwfl_attach_state(dwfl, nullptr, getpid(), &thread_callbacks, &st))
    dwfl_getthread_frames(dwfl, st.tid, on_frame, &st);
  dwfl_end(dwfl);
  return st.stored;
}
