// Call-stack capture and its text form, used by the fatal path, the stream exceptions and the crash
// handler. Unused entries of a capture are set to (void*)-1.
#pragma once

// Captures the return addresses of the calling thread, skipping the first `skip` of them (0 keeps the
// caller of stack_capture as the first entry). Fills all `capacity` entries, unused ones with -1.
// Returns the number of frames stored.
int stack_capture(void **stack, int capacity, int skip);

// Captures the stack described by a saved processor context (a ucontext_t* as given to an SA_SIGINFO
// signal handler, or a copy of it). The first entry is the context's program counter, the following ones
// the return addresses found by unwinding from the context's registers through the modules' unwind
// tables. Works on any thread as long as the thread the context belongs to does not run meanwhile (it
// waits in its signal handler, or it is the caller). Not async-signal-safe. Fills all `capacity`
// entries, unused ones with -1. Returns the number of frames stored.
int stack_capture_from_context(void **stack, int capacity, const void *context);

// Text form of a capture: "Call stack (N frames):\n" and one line per frame, "  <ADDRESS> <module>!<symbol>
// +<offset>/<size>" or " ?" when the address has no symbol. Names come from the symbol tables of the
// loaded files, so the program's own functions are named too (unless the file was stripped), and from
// the exported symbols when those tables cannot be read. The frames are the entries before the first -1.
// Written into the caller's buffer of the given size (cut at its end, always terminated); returns the
// length written.
int stack_to_text(void *const *stack, int capacity, char *buf, int size);

// The same text in an 8 KiB buffer of the calling thread, which its next call overwrites.
const char *stack_to_text(void *const *stack, int capacity);
