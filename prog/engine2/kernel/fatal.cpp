// Fatal-error path, orderly exit and the default assertion handler.
#include "engine2/kernel/fatal.h"

#include "engine2/kernel/internal/assertText.h"
#include "engine2/kernel/internal/printEntry.h"
#include "engine2/kernel/stackWalk.h"
#include "engine2/osApiWrappers/critSec.h"

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void (*engine_pre_fatal_hook)() = nullptr;
int (*engine_fatal_text_hook)(char *end, int room, int reserved) = nullptr;
bool (*engine_fatal_hook)(const char *msg, const char *call_stack, const char *file, int line) = nullptr;
void (*engine_fatal_box_hook)(const char *title, const char *msg, const char *call_stack) = nullptr;
void (*engine_quit_hook1)() = nullptr;
void (*engine_quit_hook2)() = nullptr;

namespace
{
// The recorded position of the most recent fatal error; written and read under the quit lock.
const char *fatal_file = "<unknown>";
int fatal_line = 0;

constexpr int FATAL_STACK_FRAMES = 64;
constexpr int STACK_TEXT_SIZE = 8192;

// Re-entry stack of the hooks the calling thread is calling: a fatal error raised inside a hook must
// not call that hook again. Another thread's fatal error is no re-entry, so the stack is per thread.
// Any depth is tolerated; only the first 16 entries are stored.
constexpr int GUARD_SLOTS = 16;
thread_local void *guard_stack[GUARD_SLOTS];
thread_local int guard_depth = 0;

std::atomic<bool> quit_lock_on{false};
// Statically initialised, so it can be taken from the first fatal error on, switch or no switch.
OSCriticalSection quit_lock = OS_CRITICAL_SECTION_INITIALIZER;

// Calls `call` unless `hook` is already being called further down; returns whether it was called.
template <typename F> bool guarded(void *hook, F &&call)
{
  const int top = guard_depth++;
  bool reentered = false;
  for (int i = 0; i < top && i < GUARD_SLOTS; i++)
    if (guard_stack[i] == hook) reentered = true;
  if (top < GUARD_SLOTS) guard_stack[top] = hook;
  if (!reentered) call();
  if (top < GUARD_SLOTS && guard_stack[top] == hook) guard_stack[top] = nullptr;
  guard_depth--;
  return !reentered;
}

void run_quit_hooks()
{
  flush_log_files();
  if (auto h = engine_quit_hook1) guarded((void *)h, [&] { h(); });
  if (auto h = engine_quit_hook2) guarded((void *)h, [&] { h(); });
  flush_log_files();
}

// Ends the process from the fatal path. Other threads may still be running and use static objects, so
// static destructors and exit handlers must not run: everything is flushed and closed, then _exit.
[[noreturn]] void fatal_quit(int code, bool hooks_done)
{
  if (code != -1 && !hooks_done) run_quit_hooks();
  logdbg("Exit with code %d\n", code);
  flush_log_files();
  fflush(stdout);
  fflush(stderr);
  close_log_files();
  _exit(code);
}

} // namespace

void init_quit_lock()
{
  quit_lock_on = true;
}

const char *get_fatal_file()
{
  ScopedCriticalSection lock(quit_lock);
  return fatal_file;
}

int get_fatal_line()
{
  ScopedCriticalSection lock(quit_lock);
  return fatal_line;
}

__attribute__((noinline)) void report_fatal_error_at(const char *file, int line, bool quit, const char *fmt,
                                                     const TalunSafeArg *args, int count)
{
  // Everything this report shows lives on this thread's stack, so two threads failing at once each
  // report their own position, message and call stack.
  void *stack[FATAL_STACK_FRAMES];
  stack_capture(stack, FATAL_STACK_FRAMES, 1);

  // With the switch on, the first fatal error holds the quit lock until the process ends; otherwise it
  // is held only while the position is recorded.
  const bool locked = quit_lock_on;
  if (locked && !try_enter_critical_section(&quit_lock))
  {
    logdbg("enter_quit_critsec");
    enter_critical_section(&quit_lock);
  }
  const char *pos_file;
  int pos_line;
  {
    ScopedCriticalSection record(quit_lock);
    if (file && line >= 0)
    {
      while (*file == '.' || *file == '/' || *file == '\\') file++;
      fatal_file = file;
      fatal_line = line;
    }
    pos_file = fatal_file;
    pos_line = fatal_line;
  }
  flush_log_files();
  if (auto h = engine_pre_fatal_hook) guarded((void *)h, [&] { h(); });

  char msg[4096];
  int len = engine_print_entry(msg, sizeof(msg), fmt, args, count);
  if (len < 0) len = 0;
  if (len > int(sizeof(msg)) - 1) len = int(sizeof(msg)) - 1;
  if (auto h = engine_fatal_text_hook)
  {
    int added = h(msg + len, int(sizeof(msg)) - len, 0);
    if (added > 0) len = len + added < int(sizeof(msg)) ? len + added : int(sizeof(msg)) - 1;
  }
  msg[len] = 0;

  char stackText[STACK_TEXT_SIZE];
  stack_to_text(stack, FATAL_STACK_FRAMES, stackText, int(sizeof(stackText)));
  logmessage(LOGLEVEL_FATAL, "FATAL ERROR:\n%s,%d:\n    %s\n%s", pos_file, pos_line, (const char *)msg,
             (const char *)stackText);
  flush_log_files();

  bool goOn = true;
  if (auto h = engine_fatal_hook) guarded((void *)h, [&] { goOn = h(msg, stackText, pos_file, pos_line); });
  if (!goOn)
  {
    if (locked) leave_critical_section(&quit_lock);
    return;
  }

  if (quit) run_quit_hooks();
  flush_log_files();
  if (auto h = engine_fatal_box_hook) guarded((void *)h, [&] { h("FATAL ERROR", msg, stackText); });
  // The quit hooks already ran above; running them a second time could fail on released resources.
  fatal_quit(quit ? 1 : -1, quit);
}

bool default_assertion_handler(bool verify, const char *file, int line, const char *func, const char *expr,
                               const char *fmt, const TalunSafeArg *args, int count)
{
  // The text becomes the format of the fatal message, formatted with the assertion's arguments; a '%'
  // in the file, function or expression must then stay a plain character.
  char buf[512];
  int sprintf_result_len_ =
      format_assert_text(buf, int(sizeof(buf)), verify, file, line, func, expr, fmt, count > 0);
  if (!((unsigned)sprintf_result_len_ < (unsigned)sizeof(buf)))
  {
    // The text is cut. This handler's own overflow report would end the process with its own message
    // and lose the original assertion, so it is reported only to a different hook.
    engine_assert_fn hook = engine_assertion_hook;
    if (hook && hook != &default_assertion_handler &&
        hook(false, "prog\\engine2\\kernel\\kernelGlobalSetting", 76, "default_assertion_handler",
             "(unsigned)sprintf_result_len_ < (unsigned)sizeof(buf)", nullptr, nullptr, 0))
      engine_debug_break();
  }
  report_fatal_error_at(file, line, true, buf, args, count);
  return false;
}

void quit_process(int code)
{
  if (code != -1) run_quit_hooks();
  logdbg("Exit with code %d\n", code);
  flush_log_files();
  fflush(stdout);
  fflush(stderr);
  close_log_files();
  exit(code);
}
