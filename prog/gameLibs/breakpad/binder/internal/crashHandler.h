// The signal side of the binder: crash signal handlers on an alternate stack, the pre-started handler
// thread they wake through a pipe, dumps on request, and the parking of a hung thread with a private
// real-time signal.
#pragma once

#include "gameLibs/breakpad/binder/internal/threadSnapshot.h"

namespace breakpad::detail
{
// One report, filled by the thread that crashed (or asked for a dump) and worked on by the handler thread.
struct CrashEvent
{
  int signo = 0; // 0: a dump requested by request_dump
  int code = 0;  // si_code
  uint64_t faultAddress = 0;
  ThreadSnapshot crashing;
  ThreadSnapshot hang;    // valid when park_thread succeeded
  bool succeeded = false; // set by the work, returned by request_dump
};

// The work run on the handler thread for each event. It calls mark_dump_written once the dump is on disk.
using CrashWork = void (*)(CrashEvent &event);

struct HandlerOptions
{
  CrashWork work = nullptr;
  bool handleTraps = false; // SIGTRAP too
  // Seconds the crashing thread waits for the dump before it ends the process anyway.
  int dumpTimeoutSeconds = 60;
};

// Maps the event storage, starts the handler thread, sets up the alternate stack of the calling thread
// and installs the signal handlers. False when something cannot be set up (nothing stays installed).
bool install_crash_handler(const HandlerOptions &options);

// Restores the previous signal handlers and alternate stack, stops the handler thread and frees the
// storage. No report may be running.
void uninstall_crash_handler();

// Captures the calling thread and runs the work for it on the handler thread, waiting until it is
// done. `prepare` runs first, once the report is this thread's (no other report can run meanwhile).
// False when the handler is not installed, when called on the handler thread, or while another report
// runs; else the work's `succeeded`.
bool request_dump(void (*prepare)(void *arg), void *arg);

// For the work, in this order: the dump is on disk; the callbacks start. The thread that waits for the
// report gives up (and, after a crash, ends the process) when a stage takes longer than the dump
// time-out; the callbacks themselves may wait for the user as long as it takes.
void mark_dump_written();
void mark_callbacks_started();

// For the work: stops thread `tid` in a handler of the private signal, copying its context and stack into
// event.hang. Waits at most `timeout_ms` for it. False when the thread cannot be signalled or does not
// answer in time.
bool park_thread(CrashEvent &event, pid_t tid, int timeout_ms);
// Lets a parked thread go on.
void resume_parked_thread();

// Thread id of the handler thread (0 when not running).
pid_t handler_thread_id();

// The private real-time signal used to park a thread.
int park_signal();
} // namespace breakpad::detail
