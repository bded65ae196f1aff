#include "gameLibs/breakpad/binder/internal/crashHandler.h"

#include "engine2/kernel/debugger.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace breakpad::detail
{
namespace
{
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int CRASH_SIGNAL_COUNT = int(sizeof(CRASH_SIGNALS) / sizeof(CRASH_SIGNALS[0]));
constexpr size_t ALT_STACK_BYTES = 256 * 1024;
constexpr int STARTUP_TIMEOUT_MS = 5000;

enum Stage
{
  STAGE_IDLE,
  STAGE_PENDING,
  STAGE_DUMP_WRITTEN,
  STAGE_CALLBACKS,
  STAGE_FINISHED,
};

enum ParkState
{
  PARK_IDLE,
  PARK_REQUESTED,
  PARK_CAPTURING,
  PARK_PARKED,
};

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "futex words are atomic ints");

struct HandlerState
{
  HandlerOptions options;
  std::atomic<bool> installed{false};
  CrashEvent *event = nullptr;
  void *storage = nullptr;
  size_t storageSize = 0;
  int wakePipe[2] = {-1, -1};
  pthread_t thread{};
  std::atomic<int> handlerTid{0};
  // Thread that owns the report being made (0: none).
  std::atomic<int> owner{0};
  std::atomic<int> stage{STAGE_IDLE};
  std::atomic<int> parkState{PARK_IDLE};
  std::atomic<int> parkTid{0};
  struct sigaction oldActions[CRASH_SIGNAL_COUNT];
  bool handled[CRASH_SIGNAL_COUNT] = {};
  struct sigaction oldParkAction;
  void *altStack = nullptr;
  size_t altStackSize = 0;
  stack_t oldAltStack{};
  pthread_t altStackThread{};
};

HandlerState g;

pid_t current_tid()
{
  return pid_t(syscall(SYS_gettid));
}

int64_t monotonic_ms()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits while `word` holds `value`, at most timeout_ms (negative: no limit). Async-signal-safe.
void futex_wait(std::atomic<int> &word, int value, int timeout_ms)
{
  timespec ts, *tp = nullptr;
  if (timeout_ms >= 0)
  {
    ts.tv_sec = timeout_ms / 1000;
    ts.tv_nsec = long(timeout_ms % 1000) * 1000000;
    tp = &ts;
  }
  syscall(SYS_futex, reinterpret_cast<int *>(&word), FUTEX_WAIT_PRIVATE, value, tp, nullptr, 0);
}

void futex_wake(std::atomic<int> &word)
{
  syscall(SYS_futex, reinterpret_cast<int *>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Waits until `word` reaches at least `target`; false on time-out (negative timeout: no limit).
bool wait_at_least(std::atomic<int> &word, int target, int timeout_ms)
{
  int64_t deadline = timeout_ms < 0 ? 0 : monotonic_ms() + timeout_ms;
  for (;;)
  {
    int v = word.load(std::memory_order_acquire);
    if (v >= target) return true;
    int left = -1;
    if (timeout_ms >= 0)
    {
      int64_t rest = deadline - monotonic_ms();
      if (rest <= 0) return false;
      left = int(rest);
    }
    futex_wait(word, v, left);
  }
}

int signal_index(int sig)
{
  for (int i = 0; i < CRASH_SIGNAL_COUNT; i++)
    if (CRASH_SIGNALS[i] == sig) return i;
  return -1;
}

// Ends the process with `sig`: every crash signal gets its default action back, so nothing of the
// binder runs again, and the signal is raised anew; it arrives when the handler returns (or the
// faulting instruction runs again).
void die_with(int sig)
{
  struct sigaction dfl;
  memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : CRASH_SIGNALS) sigaction(s, &dfl, nullptr);
  syscall(SYS_tgkill, getpid(), current_tid(), sig);
}

// A signal that is not reported goes to whatever handled it before the binder.
void pass_on(int sig, siginfo_t *info, void *uc)
{
  int i = signal_index(sig);
  const struct sigaction &old = g.oldActions[i];
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
  {
    sigaction(sig, &old, nullptr);
    syscall(SYS_tgkill, getpid(), current_tid(), sig);
    return;
  }
  if (old.sa_flags & SA_SIGINFO)
    old.sa_sigaction(sig, info, uc);
  else
    old.sa_handler(sig);
}

bool should_report(int sig, const siginfo_t *info)
{
  // An inexact floating-point result is no error; breakpoints and single steps belong to a debugger.
  if (sig == SIGFPE && info->si_code == FPE_FLTRES) return false;
  if (sig == SIGTRAP && is_debugger_present()) return false;
  return true;
}

void reset_event(CrashEvent &ev)
{
  ev.signo = 0;
  ev.code = 0;
  ev.faultAddress = 0;
  ev.crashing.tid = 0;
  ev.hang.tid = 0;
  ev.hang.stackSize = 0;
  ev.succeeded = false;
}

// Hands the filled event to the handler thread and waits for it. False when the dump was not written
// in time (the handler thread is then still busy with the event).
bool run_report()
{
  g.stage.store(STAGE_PENDING, std::memory_order_release);
  const char wake = 'c';
  while (write(g.wakePipe[1], &wake, 1) < 0 && errno == EINTR)
  {
  }
  const int timeout_ms = g.options.dumpTimeoutSeconds * 1000;
  if (!wait_at_least(g.stage, STAGE_DUMP_WRITTEN, timeout_ms) ||
      !wait_at_least(g.stage, STAGE_CALLBACKS, timeout_ms))
    return false;
  wait_at_least(g.stage, STAGE_FINISHED, -1);
  return true;
}

void on_crash_signal(int sig, siginfo_t *info, void *uc)
{
  int saved_errno = errno;
  pid_t tid = current_tid();
  if (tid == g.handlerTid.load() || !g.installed.load())
  {
    die_with(sig);
    errno = saved_errno;
    return;
  }
  if (!should_report(sig, info))
  {
    pass_on(sig, info, uc);
    errno = saved_errno;
    return;
  }
  int expected = 0;
  while (!g.owner.compare_exchange_strong(expected, tid))
  {
    if (expected == tid)
    {
      // A crash while this thread makes its own report.
      die_with(sig);
      errno = saved_errno;
      return;
    }
    // Another thread reports: after a crash report the process ends; after a requested dump the owner
    // is released and this crash is reported next.
    futex_wait(g.owner, expected, -1);
    expected = 0;
  }
  CrashEvent &ev = *g.event;
  reset_event(ev);
  ev.signo = sig;
  ev.code = info->si_code;
  ev.faultAddress = uint64_t(uintptr_t(info->si_addr));
  capture_thread(ev.crashing, static_cast<const ucontext_t *>(uc), tid);
  run_report();
  die_with(sig);
  errno = saved_errno;
}

void on_park_signal(int, siginfo_t *info, void *uc)
{
  int saved_errno = errno;
  // Only the binder's own request parks a thread.
  int expected = PARK_REQUESTED;
  if (info->si_code != SI_TKILL || info->si_pid != getpid() || g.parkTid.load() != current_tid() ||
      !g.parkState.compare_exchange_strong(expected, PARK_CAPTURING))
  {
    errno = saved_errno;
    return;
  }
  capture_thread(g.event->hang, static_cast<const ucontext_t *>(uc), current_tid());
  g.parkState.store(PARK_PARKED, std::memory_order_release);
  futex_wake(g.parkState);
  while (g.parkState.load(std::memory_order_acquire) == PARK_PARKED) futex_wait(g.parkState, PARK_PARKED, -1);
  errno = saved_errno;
}

void *handler_main(void *)
{
  // The first allocation ties this thread to a heap arena of its own, so that the report's allocations
  // do not wait for an arena lock that the crashed thread may hold.
  free(malloc(1));
  g.handlerTid.store(current_tid());
  futex_wake(g.handlerTid);
  for (;;)
  {
    char c = 0;
    ssize_t n = read(g.wakePipe[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == 'q') break;
    g.options.work(*g.event);
    g.stage.store(STAGE_FINISHED, std::memory_order_release);
    futex_wake(g.stage);
  }
  return nullptr;
}

bool start_handler_thread()
{
  if (pipe2(g.wakePipe, O_CLOEXEC) != 0) return false;
  // The handler thread is never parked.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, park_signal());
  pthread_sigmask(SIG_BLOCK, &block, &old);
  g.handlerTid.store(0);
  int rc = pthread_create(&g.thread, nullptr, &handler_main, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0)
  {
    close(g.wakePipe[0]);
    close(g.wakePipe[1]);
    g.wakePipe[0] = g.wakePipe[1] = -1;
    return false;
  }
  pthread_setname_np(g.thread, "Crash handler");
  wait_at_least(g.handlerTid, 1, STARTUP_TIMEOUT_MS);
  return true;
}

void stop_handler_thread()
{
  if (g.wakePipe[1] < 0) return;
  const char quit = 'q';
  while (write(g.wakePipe[1], &quit, 1) < 0 && errno == EINTR)
  {
  }
  pthread_join(g.thread, nullptr);
  g.handlerTid.store(0);
  close(g.wakePipe[0]);
  close(g.wakePipe[1]);
  g.wakePipe[0] = g.wakePipe[1] = -1;
}

// The thread that installs the handler gets an alternate signal stack, so that a stack overflow there
// can still be reported. An existing one that is large enough is kept.
void setup_alt_stack()
{
  stack_t cur;
  if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE) && cur.ss_size >= ALT_STACK_BYTES)
    return;
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t size = ALT_STACK_BYTES + page;
  void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  mprotect(mem, page, PROT_NONE); // guard page below the stack
  stack_t ss;
  ss.ss_sp = static_cast<char *>(mem) + page;
  ss.ss_size = ALT_STACK_BYTES;
  ss.ss_flags = 0;
  if (sigaltstack(&ss, &g.oldAltStack) != 0)
  {
    munmap(mem, size);
    return;
  }
  g.altStack = mem;
  g.altStackSize = size;
  g.altStackThread = pthread_self();
}

void restore_alt_stack()
{
  if (!g.altStack) return;
  // Another thread's alternate stack cannot be replaced from here; it then stays mapped for good.
  if (!pthread_equal(g.altStackThread, pthread_self())) return;
  stack_t cur;
  if (sigaltstack(nullptr, &cur) == 0 && (cur.ss_flags & SS_ONSTACK)) return;
  sigaltstack(&g.oldAltStack, nullptr);
  munmap(g.altStack, g.altStackSize);
  g.altStack = nullptr;
}

void restore_signals()
{
  for (int i = 0; i < CRASH_SIGNAL_COUNT; i++)
    if (g.handled[i])
    {
      sigaction(CRASH_SIGNALS[i], &g.oldActions[i], nullptr);
      g.handled[i] = false;
    }
  sigaction(park_signal(), &g.oldParkAction, nullptr);
}

bool install_signals()
{
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sigemptyset(&sa.sa_mask);
  for (int s : CRASH_SIGNALS) sigaddset(&sa.sa_mask, s);
  sa.sa_sigaction = &on_crash_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < CRASH_SIGNAL_COUNT; i++)
  {
    if (CRASH_SIGNALS[i] == SIGTRAP && !g.options.handleTraps) continue;
    if (sigaction(CRASH_SIGNALS[i], &sa, &g.oldActions[i]) != 0) return false;
    g.handled[i] = true;
  }
  struct sigaction park;
  memset(&park, 0, sizeof(park));
  sigemptyset(&park.sa_mask);
  park.sa_sigaction = &on_park_signal;
  park.sa_flags = SA_SIGINFO | SA_RESTART;
  return sigaction(park_signal(), &park, &g.oldParkAction) == 0;
}

void free_storage()
{
  if (!g.storage) return;
  g.event->~CrashEvent();
  munmap(g.storage, g.storageSize);
  g.storage = nullptr;
  g.event = nullptr;
}

bool map_storage()
{
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t head = (sizeof(CrashEvent) + page - 1) / page * page;
  g.storageSize = head + 2 * STACK_COPY_BYTES;
  void *mem = mmap(nullptr, g.storageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return false;
  g.storage = mem;
  g.event = new (mem) CrashEvent();
  g.event->crashing.stack = static_cast<uint8_t *>(mem) + head;
  g.event->hang.stack = static_cast<uint8_t *>(mem) + head + STACK_COPY_BYTES;
  return true;
}
} // namespace

int park_signal()
{
  return SIGRTMIN + 5;
}

pid_t handler_thread_id()
{
  return g.handlerTid.load();
}

bool install_crash_handler(const HandlerOptions &options)
{
  if (g.installed.load() || !options.work) return false;
  g.options = options;
  g.owner.store(0);
  g.stage.store(STAGE_IDLE);
  g.parkState.store(PARK_IDLE);
  if (!map_storage()) return false;
  if (!start_handler_thread())
  {
    free_storage();
    return false;
  }
  setup_alt_stack();
  g.installed.store(true);
  if (!install_signals())
  {
    uninstall_crash_handler();
    return false;
  }
  return true;
}

void uninstall_crash_handler()
{
  if (!g.installed.exchange(false)) return;
  restore_signals();
  restore_alt_stack();
  stop_handler_thread();
  free_storage();
}

__attribute__((noinline)) bool request_dump(void (*prepare)(void *arg), void *arg)
{
  if (!g.installed.load()) return false;
  pid_t tid = current_tid();
  if (tid == g.handlerTid.load()) return false;
  int expected = 0;
  if (!g.owner.compare_exchange_strong(expected, tid)) return false;
  if (prepare) prepare(arg);
  ucontext_t uc;
  getcontext(&uc);
  CrashEvent &ev = *g.event;
  reset_event(ev);
  capture_thread(ev.crashing, &uc, tid);
  if (!run_report()) return false; // the owner stays taken: the handler thread still uses the event
  bool ok = ev.succeeded;
  g.owner.store(0);
  futex_wake(g.owner);
  return ok;
}

void mark_dump_written()
{
  g.stage.store(STAGE_DUMP_WRITTEN, std::memory_order_release);
  futex_wake(g.stage);
}

void mark_callbacks_started()
{
  g.stage.store(STAGE_CALLBACKS, std::memory_order_release);
  futex_wake(g.stage);
}

bool park_thread(CrashEvent &event, pid_t tid, int timeout_ms)
{
  event.hang.tid = 0;
  g.parkTid.store(tid);
  g.parkState.store(PARK_REQUESTED);
  if (syscall(SYS_tgkill, getpid(), tid, park_signal()) != 0)
  {
    g.parkState.store(PARK_IDLE);
    return false;
  }
  if (!wait_at_least(g.parkState, PARK_PARKED, timeout_ms))
  {
    // Withdraw the request; when the thread has begun its copy already, it finishes it quickly.
    int expected = PARK_REQUESTED;
    if (g.parkState.compare_exchange_strong(expected, PARK_IDLE)) return false;
    wait_at_least(g.parkState, PARK_PARKED, -1);
  }
  return true;
}

void resume_parked_thread()
{
  g.parkState.store(PARK_IDLE, std::memory_order_release);
  futex_wake(g.parkState);
}
} // namespace breakpad::detail
