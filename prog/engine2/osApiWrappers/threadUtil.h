// Small thread helpers of the engine: sleeping, the processor's pause hint, a spin lock, and the
// floating-point exception mode given to every engine thread.
#pragma once

#include <atomic>

// Sleeps the calling thread; 0 (or less) only yields the processor.
void sleep_msec(int ms);

// The processor's spin-wait hint.
void cpu_pause();

// Takes the spin lock (a word that is 0 when free): changes it from 0 to 1, spinning with cpu_pause
// while another thread holds it. Hold it only for a few instructions.
void spin_lock_enter(std::atomic<int> &lock);
// Releases the spin lock.
void spin_lock_leave(std::atomic<int> &lock);

// Stores the floating-point exception mode (off at start) and applies it to the calling thread: pending
// exceptions are cleared; on unmasks invalid operation, division by zero and overflow (underflow and
// inexact stay masked), off masks all. Engine threads started later (TaThread, job managers) apply it
// when they start.
void set_fp_exceptions(bool on);
bool get_fp_exceptions();
// Applies the stored mode to the calling thread.
void apply_fp_exceptions_mode();

// Runs one body of an engine thread (a TaThread's execute, a job): an exception that leaves it is
// logged at the error level, "%s ended by an exception: %s" with the thread's name and the exception's
// text, instead of ending the whole process. False then.
bool run_thread_body(const char *threadName, void (*body)(void *), void *arg);
