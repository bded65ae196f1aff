// Installs the crash-reporting binder and then fails in the way its first argument names:
//
//   vn_binder_crash_child MODE DUMP_FOLDER SENDER
//
//   null      reads through a null pointer in vn_child_crash_null
//   abort     calls abort()
//   hang      a breakpoint on the main thread, reported as a hang of a thread spinning in vn_child_hung_loop
//   callback  the after-dump callback reads through a null pointer (a crash on the handler thread)
//   twice     two threads read through a null pointer at the same moment
//   fatal     an engine fatal error whose hook writes a dump through write_fatal_dump
//   full      as null, with a full-memory dump
//
// Each callback prints one line to standard output ("filter ...", "question ...", "after ...").
#include "gameLibs/breakpad/binder/binder.h"

#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatal.h"

#include <atomic>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

extern "C" __attribute__((noinline)) void vn_child_crash_null(volatile int *p)
{
  *p = 42;
  asm volatile("" ::: "memory");
}

std::atomic<int> hung_tid{0};
std::atomic<long> hung_spins{0};

extern "C" __attribute__((noinline)) void vn_child_hung_loop()
{
  hung_tid.store(int(syscall(SYS_gettid)));
  for (;;)
  {
    hung_spins.fetch_add(1);
    asm volatile("" ::: "memory");
  }
}

namespace
{
void say(const char *fmt, const breakpad::CrashInfo &info, const char *what)
{
  char line[512];
  int n = snprintf(line, sizeof(line), fmt, what, info.type, int(info.dumpSucceeded), info.errorText.str(),
                   info.crashTime != 0 ? 1 : 0);
  if (n > 0) (void)!write(1, line, size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1);
}

void on_filter(breakpad::CrashInfo &info)
{
  say("%s type=%d ok=%d error=%s time=%d\n", info, "filter");
  char line[4096];
  int n = snprintf(line, sizeof(line), "stack %s\n", info.callStack.str());
  if (n > 0) (void)!write(1, line, size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1);
}
void on_question(breakpad::CrashInfo &info)
{
  say("%s type=%d ok=%d error=%s time=%d\n", info, "question");
}
void on_after(breakpad::CrashInfo &info)
{
  say("%s type=%d ok=%d error=%s time=%d\n", info, "after");
}
void on_after_crashing(breakpad::CrashInfo &info)
{
  on_after(info);
  vn_child_crash_null(nullptr);
}

bool fatal_hook(const char *msg, const char *call_stack, const char *file, int line)
{
  breakpad::CrashInfo info;
  info.errorText = msg;
  info.callStack = call_stack;
  info.file = file;
  info.line = line;
  printf("fatal dump %d\n", breakpad::write_fatal_dump(info) ? 1 : 0);
  fflush(stdout);
  return true;
}

void crash_twice()
{
  std::atomic<int> ready{0};
  auto crash = [&]
  {
    ready.fetch_add(1);
    while (ready.load() < 2)
    {
    }
    vn_child_crash_null(nullptr);
  };
  std::thread a(crash), b(crash);
  a.join();
  b.join();
}
} // namespace

int main(int argc, char **argv)
{
  if (argc < 4) return 2;
  const std::string mode = argv[1];
  setvbuf(stdout, nullptr, _IONBF, 0);

  breakpad::ProductInfo product;
  product.Version = "1.2.3.4";
  product.ProductName = "CrashChild";
  product.BuildID = "2018Jun21221215";
  product.StartupTime = "1529612000";
  breakpad::BinderConfig config;
  config.url = "http://127.0.0.1:9/submit";
  config.userAgent = "HOVLAN";
  config.dumpFolder = argv[2];
  config.logFile = "/var/log/child.txt";
  config.sender = argv[3];
  config.uid = 42;
  config.filterCallback = &on_filter;
  config.questionCallback = &on_question;
  config.afterDumpCallback = mode == "callback" ? &on_after_crashing : &on_after;
  config.fullDump = mode == "full";

  std::thread hung;
  if (mode == "hang")
  {
    config.handleDebugExceptions = true;
    config.breakpointIsHang = true;
    hung = std::thread(&vn_child_hung_loop);
    while (!hung_tid.load() || hung_spins.load() < 1000) sched_yield();
    config.hangThread = hung_tid.load();
  }
  if (!breakpad::init(product, config)) return 3;

  if (mode == "null" || mode == "callback" || mode == "full")
    vn_child_crash_null(nullptr);
  else if (mode == "abort")
    abort();
  else if (mode == "hang")
  {
#if defined(__x86_64__)
    asm volatile("int3");
#else
    raise(SIGTRAP);
#endif
  }
  else if (mode == "twice")
    crash_twice();
  else if (mode == "fatal")
  {
    engine_fatal_hook = &fatal_hook;
    fatal("C:\\src\\x.cpp,12: bad");
  }
  printf("survived\n");
  if (hung.joinable()) hung.detach();
  return 0;
}
