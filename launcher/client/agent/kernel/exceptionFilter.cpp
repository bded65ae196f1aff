/*
 * Turns a crash signal into a logged report, a dump file and a message box, then ends the process.
 * The installed handler translates the signal into a Windows-style exception code, decides whether
 * to handle it, and formats the code and registers into one static buffer. Log, dump and box
 * follow in that order, so the text is in the log before the riskier steps begin. Exceptions that
 * are not handled return to the signal's default action. install_exception_filter must have run
 * before any of this takes effect.
 */
#include "agent/kernel/exceptionFilter.h"
#include "agent/kernel/fatalBox.h"

#include "engine2/kernel/debug.h"
#include "engine2/kernel/debugger.h"
#include "gameLibs/breakpad/binder/binder.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace
{
constexpr uint32_t EXC_MISALIGNED = 0x80000002;
constexpr uint32_t EXC_GUARD_PAGE = 0x80000001;
constexpr uint32_t EXC_BREAKPOINT = 0x80000003;
constexpr uint32_t EXC_SINGLE_STEP = 0x80000004;
constexpr uint32_t EXC_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t EXC_ILLEGAL = 0xC000001D;
constexpr uint32_t EXC_FLT_INEXACT = 0xC000008F;
constexpr uint32_t EXC_PRIVILEGED = 0xC0000096;
constexpr uint32_t EXC_STACK_OVERFLOW = 0xC00000FD;

// A fault this close to the stack pointer hit the stack's guard.
constexpr uint64_t STACK_GUARD_REACH = 65536;
// The filter's own signal stack: room for the report, the dump writer and the box child's start.
constexpr size_t FILTER_STACK_BYTES = 256 * 1024;
// Seconds the report and the dump may take before the process is ended by SIGALRM (a crash inside the
// heap can leave a lock that the dump writer would wait for).
constexpr unsigned REPORT_TIME_LIMIT_S = 60;
constexpr int REPORT_BUF_SIZE = 8192;

const int FILTER_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

char dump_path[4096];
// Set only after a dump was written successfully; from then on setupCrashDumpFileName gives an
// empty path.
bool dump_written = false;

// A null context reads as 0, so the report can be formatted without one.
uint64_t reg(const ucontext_t *c, int index)
{
#if defined(__x86_64__)
  return c ? uint64_t(c->uc_mcontext.gregs[index]) : 0;
#else
  (void)c, (void)index;
  return 0;
#endif
}

// Never cleared: a single crash signal in the life of the process gets as far as the report.
std::atomic<bool> filter_entered{false};

void top_level_exception_filter(int signo, siginfo_t *info, void *context)
{
  // SA_RESETHAND has given this signal its default action back; another crash signal raised in here
  // gets it too, so that a crash of the filter itself ends the process.
  if (filter_entered.exchange(true))
  {
    signal(signo, SIG_DFL);
    // The signal is blocked while its handler runs, so the raised one is delivered, with the
    // default action, when the handler returns.
    if (signo == SIGTRAP) raise(SIGTRAP);
    return;
  }
  // Static to keep these 8192 bytes off the signal stack; filter_entered makes sure there is one
  // user.
  static char buf[REPORT_BUF_SIZE];
  // Returns only when the exception is not to be handled; otherwise the process ends in there.
  unhandled_exception_report(signo, info, static_cast<const ucontext_t *>(context), buf, sizeof(buf));
  // Not handled: the default action, at once for a breakpoint (which would otherwise be stepped over),
  // by running the faulting instruction again for the others.
  if (signo == SIGTRAP) raise(SIGTRAP);
}
} // namespace

// Codes without an entry, such as 0x80000003 for a breakpoint, give "*unknown type*".
const char *exception_code_name(uint32_t code)
{
  static const struct
  {
    uint32_t code;
    const char *name;
  } names[] = {
      {0x80000002, "misaligned data access"},
      {0xC0000005, "access violation"},
      {0xC0000006, "page is inaccessible"},
      {0xC0000008, "invalid handle"},
      {0xC000001D, "illegal opcode"},
      {0xC0000025, "attempt to continue after noncontinuable exception"},
      {0xC0000026, "invalid disposition"},
      {0xC000008C, "out of bounds access"},
      {0xC000008E, "floating point /0"},
      {0xC0000090, "floating point error"},
      {0xC0000091, "floating point overflow"},
      {0xC0000092, "floating point stack over/underflow"},
      {0xC0000093, "floating point underflow"},
      {0xC0000094, "integer /0"},
      {0xC0000095, "integer overflow"},
      {0xC0000096, "priv instruction"},
      {0xC00000FD, "stack overflow"},
      {0xC00002B4, "float faults"},
      {0xC00002B5, "float trap"},
  };
  for (const auto &n : names)
    if (n.code == code) return n.name;
  return "*unknown type*";
}

// False leaves the signal to its default action without report or dump. Breakpoints and single
// steps are left alone while a debugger is present, so that it gets to see them.
bool should_handle_exception(uint32_t code)
{
  if (code == EXC_GUARD_PAGE || code == EXC_FLT_INEXACT) return false;
  if (code == EXC_BREAKPOINT || code == EXC_SINGLE_STEP) return !is_debugger_present();
  return true;
}

AgentException exception_from_signal(int signo, const siginfo_t *info, const ucontext_t *context)
{
  AgentException e;
  e.context = context;
#if defined(__x86_64__)
  e.address = reg(context, REG_RIP);
#endif
  // Without a siginfo both values are 0, and the signal number alone picks the code, with the
  // default branches for SIGFPE.
  const int code = info ? info->si_code : 0;
  const uint64_t fault = info ? uint64_t(info->si_addr) : 0;
  switch (signo)
  {
  case SIGSEGV:
  {
#if defined(__x86_64__)
    const uint64_t sp = reg(context, REG_RSP);
    // The distance counts in both directions. With RSP at 0x20000, a fault at 0x1FFF8 is 8 bytes
    // away and reported as stack overflow; a fault at 0 is 131072 bytes away and reported as
    // access violation. An overflow leaves accessKnown alone, so its report has no "attempt to"
    // line.
    if (sp && (fault > sp ? fault - sp : sp - fault) <= STACK_GUARD_REACH)
    {
      e.code = EXC_STACK_OVERFLOW;
      break;
    }
    // Bit 1 of the page fault's error code: the access was a write.
    e.write = (reg(context, REG_ERR) & 2) != 0;
#endif
    e.code = EXC_ACCESS_VIOLATION;
    e.accessKnown = true;
    e.accessAddress = fault;
    break;
  }
  case SIGBUS:
    e.code = EXC_MISALIGNED;
    break;
  case SIGILL:
    e.code = code == ILL_PRVOPC || code == ILL_PRVREG ? EXC_PRIVILEGED : EXC_ILLEGAL;
    break;
  case SIGFPE:
    switch (code)
    {
    case FPE_INTDIV:
      e.code = 0xC0000094;
      break;
    case FPE_INTOVF:
      e.code = 0xC0000095;
      break;
    case FPE_FLTDIV:
      e.code = 0xC000008E;
      break;
    case FPE_FLTOVF:
      e.code = 0xC0000091;
      break;
    case FPE_FLTUND:
      e.code = 0xC0000093;
      break;
    case FPE_FLTRES:
      e.code = EXC_FLT_INEXACT;
      break;
    case FPE_FLTSUB:
      e.code = 0xC000008C;
      break;
    default:
      e.code = 0xC0000090;
      break;
    }
    break;
  case SIGTRAP:
    // Anything but a trace trap counts as a breakpoint, a raised SIGTRAP included.
    e.code = code == TRAP_TRACE ? EXC_SINGLE_STEP : EXC_BREAKPOINT;
    break;
  default:
    break;
  }
  return e;
}

// Appends piece by piece at buf + n and returns the length of the text, which is cut to fit and
// terminated.
int format_exception_text(const AgentException &e, const char *title, char *buf, int size)
{
  if (!buf || size <= 0) return 0;
  int n = 0;
  auto put = [&](int written)
  {
    // snprintf returns the length it wanted, not what it wrote, so n is held at size - 1. With
    // size 100 and n 90, a piece of 30 sets n to 99, and later calls have one byte left, for the
    // terminator.
    if (written > 0) n = n + written < size ? n + written : size - 1;
  };
  put(snprintf(buf, size_t(size), "%s\n\nException details: %X at %08llX", title ? title : "", e.code,
               (unsigned long long)e.address));
  put(snprintf(buf + n, size_t(size - n), ": %s\n", exception_code_name(e.code)));
  if (e.code == EXC_ACCESS_VIOLATION && e.accessKnown)
    put(snprintf(buf + n, size_t(size - n), "  attempt to %s memory at %08llX\n",
                 e.write ? "write to" : "read", (unsigned long long)e.accessAddress));
#if defined(__x86_64__)
  const ucontext_t *c = e.context;
  // For example, 0x002B000000000033 prints CS 33 and SS 2B.
  const uint64_t segs = reg(c, REG_CSGSFS); // cs, gs, fs and ss in 16-bit fields
  put(snprintf(buf + n, size_t(size - n), "   CS:%8X RIP:%8llX  SS:%8X RSP:%8llX RBP:%8llX\n",
               unsigned(segs & 0xFFFF), (unsigned long long)reg(c, REG_RIP), unsigned((segs >> 48) & 0xFFFF),
               (unsigned long long)reg(c, REG_RSP), (unsigned long long)reg(c, REG_RBP)));
  put(snprintf(buf + n, size_t(size - n), "  RAX:%8llX RBX:%8llX RCX:%8llX RDX:%8llX RSI:%8llX RDI:%8llX\n",
               (unsigned long long)reg(c, REG_RAX), (unsigned long long)reg(c, REG_RBX),
               (unsigned long long)reg(c, REG_RCX), (unsigned long long)reg(c, REG_RDX),
               (unsigned long long)reg(c, REG_RSI), (unsigned long long)reg(c, REG_RDI)));
  // The 64-bit context holds no DS or ES, so both are printed as 0.
  put(snprintf(buf + n, size_t(size - n), "   DS:%8X  ES:%8X  FS:%8X  GS:%8X   EFLAGS:%08X\n", 0u, 0u,
               unsigned((segs >> 32) & 0xFFFF), unsigned((segs >> 16) & 0xFFFF), unsigned(reg(c, REG_EFL))));
#endif
  return n;
}

// Uses buf twice: first for the full text, which goes to the log, then for the title alone, which
// is what the caller shows in the box. buf must be a real buffer, as the text is logged from it
// unchecked.
void format_exception_report(const AgentException &e, const char *title, char *buf, int size)
{
  format_exception_text(e, title, buf, size);
  logmessage(LOGLEVEL_FATAL, "%s", (const char *)buf);
  // Flushed now, because writing the dump may hang or crash.
  flush_log_files();
  snprintf(buf, size_t(size), "%s", title ? title : "");
}

const char *setupCrashDumpFileName()
{
  if (dump_written)
  {
    dump_path[0] = 0;
    return dump_path;
  }
  time_t now = time(nullptr);
  tm lt;
  localtime_r(&now, &lt);
  // The log directory is put directly before the name and no slash is added. At 09:05:07 the name
  // is "crashDump-09.05.07.dmp"; it carries the time but no day.
  snprintf(dump_path, sizeof(dump_path), "%scrashDump-%02d.%02d.%02d.dmp", get_log_directory(), lt.tm_hour,
           lt.tm_min, lt.tm_sec);
  logdbg("setupCrashDumpFileName dbgCrashDumpPath = '%s'", (const char *)dump_path);
  return dump_path;
}

void unhandled_exception_report(int signo, const siginfo_t *info, const ucontext_t *context, char *buf,
                                int size)
{
  const AgentException e = exception_from_signal(signo, info, context);
  if (!should_handle_exception(e.code)) return;
  alarm(REPORT_TIME_LIMIT_S);
  format_exception_report(e, "Exception occured. Game will be closed!", buf, size);
  const char *path = setupCrashDumpFileName();
  // An empty path means that a dump already exists, and no second one is written.
  if (*path && breakpad::write_signal_dump(path, signo, info, context)) dump_written = true;
  // The limit covers the report and the dump only; the box must not be cut short by it.
  alarm(0);
  fatal_message_box("Exception", buf, "");
  flush_log_files();
  // _exit skips exit handlers and static destructors, which could fail in a crashed process, but
  // it does not flush stdio either, so that is done here.
  fflush(stdout);
  fflush(stderr);
  _exit(2);
}

void install_exception_filter()
{
  // Mapped once and never freed; a repeated call reuses it and sets the handlers again, which also
  // renews any that SA_RESETHAND has taken away.
  static void *stack_mem = nullptr;
  if (!stack_mem)
  {
    void *mem = mmap(nullptr, FILTER_STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_mem = mem;
  }
  stack_t ss = {};
  ss.ss_sp = stack_mem;
  ss.ss_size = FILTER_STACK_BYTES;
  // The handler needs this stack because an overflow leaves no room on the normal one. It holds
  // for the calling thread only. On failure no handler is installed.
  if (sigaltstack(&ss, nullptr) != 0) return;
  struct sigaction sa = {};
  sa.sa_sigaction = top_level_exception_filter;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  // Nothing extra is blocked, so a different crash signal raised inside the filter still reaches
  // it and takes the filter_entered branch.
  sigemptyset(&sa.sa_mask);
  for (int s : FILTER_SIGNALS) sigaction(s, &sa, nullptr);
}
