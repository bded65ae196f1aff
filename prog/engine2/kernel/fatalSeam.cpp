#include "engine2/kernel/fatalSeam.h"

#include "engine2/baseUtil/safeArg.h"
#include "engine2/kernel/fatal.h"
#include "engine2/kernel/debug.h"
#include "engine2/kernel/internal/assertText.h"

#include <unistd.h>

constinit engine_fatal_fn engine_fatal_handler = report_fatal_error_at;
#ifndef VN_NO_ASSERT
constinit engine_assert_fn engine_assertion_hook = default_assertion_handler;
#else
// An engine without assertions reports none: the checks compiled into other libraries against the
// engine headers find no hook and do nothing.
constinit engine_assert_fn engine_assertion_hook = nullptr;
#endif

namespace
{
void write_all(int fd, const char *s, size_t n)
{
  while (n > 0)
  {
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= (size_t)w;
  }
}
} // namespace

void default_engine_fatal(const char *file, int line, bool quit, const char *fmt, const TalunSafeArg *args,
                          int count)
{
  // Stack buffers only: this path must work with an exhausted heap.
  char msg[4096];
  TalunSafeArg::print_fmt(msg, sizeof(msg), fmt ? fmt : "", args, count < 0 ? 0 : count);
  char text[4096 + 512];
  TalunSafeArg parts[] = {file ? file : "<unknown>", line, (const char *)msg};
  int n = TalunSafeArg::print_fmt(text, sizeof(text), "FATAL ERROR: %s,%d: %s\n", parts, 3);
  write_all(STDERR_FILENO, text, (size_t)n);
  _exit(quit ? 1 : 255);
}

bool default_engine_assert(bool verify, const char *file, int line, const char *func, const char *expr,
                           const char *fmt, const TalunSafeArg *args, int count)
{
  char text[512];
  format_assert_text(text, int(sizeof(text)), verify, file, line, func, expr, fmt, count > 0);
  // The message format embedded in the text is formatted with the assertion's own arguments.
  engine_fatal_handler(file, line, true, text, args, count);
  return false;
}

void engine_report_assert(bool verify, const char *file, int line, const char *func, const char *expr,
                          const char *fmt, const TalunSafeArg *args, int count)
{
  engine_assert_fn hook = engine_assertion_hook;
  if (hook && hook(verify, file, line, func, expr, fmt, args, count)) engine_debug_break();
}
