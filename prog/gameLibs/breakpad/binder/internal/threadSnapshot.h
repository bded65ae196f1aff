// What a crash handler copies of a stopped thread: its register context and the raw bytes of its stack.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <ucontext.h>

namespace breakpad::detail
{
// Most stack bytes copied per thread, from the stack pointer (less the red zone) upwards.
inline constexpr size_t STACK_COPY_BYTES = 256 * 1024;

struct ThreadSnapshot
{
  pid_t tid = 0;
  // Copy of the thread's context; on x86-64 its floating-point pointer points at `fpstate` below, so the
  // snapshot must stay where it is once captured.
  ucontext_t context;
#if defined(__x86_64__)
  struct _libc_fpstate fpstate;
#endif
  uint64_t stackStart = 0;  // address of stack[0]
  size_t stackSize = 0;     // bytes copied
  uint8_t *stack = nullptr; // STACK_COPY_BYTES of storage, provided by the owner
};

// Copies the context and the stack of the calling thread into `out` (whose stack storage must be set).
// Async-signal-safe: plain copies and system calls only.
void capture_thread(ThreadSnapshot &out, const ucontext_t *context, pid_t tid);

// Program counter and stack pointer of a captured context (0 when unknown on this processor).
uint64_t snapshot_pc(const ThreadSnapshot &s);
uint64_t snapshot_sp(const ThreadSnapshot &s);
} // namespace breakpad::detail
