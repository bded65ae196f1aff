// Unwinds a thread's stack from a saved processor context with the modules' call-frame information.
#pragma once

// Fills pcs[0..capacity) with the program counter of the context followed by the return addresses of
// its callers, reading the stack from this process's memory. The thread the context belongs to must not
// run meanwhile (it is the caller, or it waits in a signal handler). Returns the number of entries
// stored, 0 when the context has no program counter or the walker cannot be set up. Not
// async-signal-safe (allocates and opens the modules' files).
int unwind_from_context(void **pcs, int capacity, const void *ucontext);
