// Engine log, fatal-error macro and assertion macros.
//
// Every engine message goes through debug_log() with a level (LOGLEVEL_*) or a four-character channel
// tag made with _MAKE4C, a printf-like format and an array of TalunSafeArg. The templates below build
// that array, so callers write:
//
//   logerr("cannot open %s: %d", name, err);
//   logmessage(_MAKE4C('H', 'T', 'J', 'B'), "request %d done", id);
//   G_ASSERTF(size > 0, "bad size %d", size);
//   fatal("Not enough memory to alloc %u bytes", size);
#pragma once

#include "engine2/baseUtil/safeArg.h"

#include "engine2/kernel/fatalSeam.h"
#include "engine2/kernel/perfTime.h"

#include <stdint.h>

// Log levels. Any value above LOGLEVEL_REMARK is a channel tag (see _MAKE4C); -1 is never logged.
enum
{
  LOGLEVEL_FATAL = 0,
  LOGLEVEL_ERR = 1,
  LOGLEVEL_WARN = 2,
  LOGLEVEL_DEBUG = 3,
  LOGLEVEL_REMARK = 4,
};

// Packs four characters into a channel tag; the log prints them lowest byte first, a zero byte as a blank.
#define _MAKE4C(a, b, c, d)                                                                                  \
  ((int)(((unsigned)(unsigned char)(a)) | ((unsigned)(unsigned char)(b) << 8) |                              \
         ((unsigned)(unsigned char)(c) << 16) | ((unsigned)(unsigned char)(d) << 24)))

// Logs one line at a level or channel tag. The format is printed with TalunSafeArg::print_fmt over
// args[0..count). A negative count is treated as no arguments; in the agent's engine (VN_ENGINE_AGENT)
// it means instead that args points at a C va_list, formatted with the C library's printf rules:
//
//   va_list ap;
//   va_start(ap, fmt);
//   debug_log(LOGLEVEL_DEBUG, fmt, reinterpret_cast<const TalunSafeArg *>(&ap), -1);
//   va_end(ap);
//
// Lines logged while no main log file is open go to the debug output, except in the agent's engine,
// which drops them. Any thread; never fails.
void debug_log(int level, const char *fmt, const TalunSafeArg *args, int count);

// Receiver of the debug output: each line logged while no main log file is open (e.g. "[E] message\n"),
// and a copy of every file line. The default writes to stderr.
using debug_output_sink_t = void (*)(const char *text);
// Installs a sink (null restores the stderr default); returns the previous one. Any thread.
debug_output_sink_t set_debug_output_sink(debug_output_sink_t sink);
// Keeps the text of the first error-level line that the creating thread logs while the object lives
// (the line is logged as usual too), so that a caller can tell why an engine call it made failed, a
// BLK load above all. The innermost object of a thread receives the line; lines of other threads are
// never seen. Lives on one thread, on the stack.
//
//   ThreadFirstError error;
//   if (!blk.loadText(text, path)) report(error.text());   // "BLK error 'x.blk',1: expected identifier:"
class ThreadFirstError
{
public:
  ThreadFirstError();
  ~ThreadFirstError();
  ThreadFirstError(const ThreadFirstError &) = delete;
  ThreadFirstError &operator=(const ThreadFirstError &) = delete;

  // The message of the first error line, without level, time or line end (its first 1023 bytes);
  // empty when none came.
  const char *text() const { return text_; }

private:
  friend void debug_log(int level, const char *fmt, const TalunSafeArg *args, int count);

  ThreadFirstError *outer_;
  bool caught_ = false;
  char text_[1024] = {};
};

// With on, every log line (and every piece of debug output) is also written to standard output, as
// it is delivered. Off by default.
void set_log_copy_to_stdout(bool on);

// Names the main log file and resets the log state. A path ending in '/' names a folder in which a dated
// file "YYYY_MM_DD_hh_mm_ss__PID.txt" is made; a path ending in "/#" asks for an enciphered log.
// line_times prefixes lines with seconds since the start; time_of_day uses the local time of day with
// 0..3 fraction digits instead; append keeps an existing file. Call before other threads log.
void start_classic_debug_system(const char *path, bool line_times = true, bool time_of_day = false,
                                int digits = 0, bool append = false);

// Remembers the source position (and whether a line end follows) for the calling thread's next line.
void set_log_context(const char *file, int line, bool line_end = true);
// Per-thread switch: with false, lines of the calling thread get no automatic line end.
void set_log_line_end_for_thread(bool on);
// Registers the calling thread's name printed in its "---$NN name ---" marker line; null clears it.
void set_thread_log_name(const char *name);

// Flushes the log files; afterwards every line is flushed when sticky (or an earlier sticky request) is set.
void log_flush(bool sticky);
// Turns flush-after-every-line on or off for the rest of the run.
void set_log_autoflush(bool on);
// Flushes the main, error and warning files under the log lock.
void flush_log_files();
// Logs the write statistics and closes the log files; a later line reopens the main log for appending.
void close_log_files();
// Folder (with its trailing '/') and full path of the main log; empty before start_classic_debug_system.
const char *get_log_directory();
const char *get_log_file_path();
// Position (0..127) of a log file (0 fatal, 1 error, 2 warning, 3 main) in the 128-byte cipher cycle.
int log_cipher_pos(int file_index);
// Sets the 128-byte table that enciphers logs started with a path ending in "/#" (each byte written is
// combined by exclusive or with the next table byte). The table is deployment configuration; while it
// is all zeros (the default) such logs stay plain and keep the "txt" extension. Call before starting the log.
void set_log_cipher_table(const unsigned char table[128]);

// Records the source position, captures the call stack and runs the fatal path: logs "FATAL ERROR:..."
// at level fatal and calls the fatal hook. Returns only when the fatal hook answers false; otherwise the
// process ends with exit code 1 (quit set) or 255 (quit clear).
void report_fatal_error_at(const char *file, int line, bool quit, const char *fmt, const TalunSafeArg *args,
                           int count);

// Stops in an attached debugger (SIGTRAP); does nothing when none is attached.
void engine_debug_break();

namespace engine_log_detail
{
template <typename F, typename... A> inline auto with_safe_args(F &&f, const A &...args)
{
  if constexpr (sizeof...(A) == 0)
    return f(static_cast<const TalunSafeArg *>(nullptr), 0);
  else
  {
    const TalunSafeArg arr[] = {TalunSafeArg(args)...};
    return f(arr, (int)sizeof...(A));
  }
}

template <typename... A>
inline bool assert_failed(bool verify, const char *file, int line, const char *func, const char *expr,
                          const char *fmt, const A &...args)
{
  engine_assert_fn hook = engine_assertion_hook;
  if (!hook) return false;
  return with_safe_args(
      [&](const TalunSafeArg *a, int n) { return hook(verify, file, line, func, expr, fmt, a, n); }, args...);
}
} // namespace engine_log_detail

// Logs one line at a level or channel tag with typed arguments.
template <typename... A> inline void logmessage(int level, const char *fmt, const A &...args)
{
  engine_log_detail::with_safe_args([&](const TalunSafeArg *a, int n) { debug_log(level, fmt, a, n); },
                                    args...);
}
template <typename... A> inline void logerr(const char *fmt, const A &...args)
{
  logmessage(LOGLEVEL_ERR, fmt, args...);
}
template <typename... A> inline void logwarn(const char *fmt, const A &...args)
{
  logmessage(LOGLEVEL_WARN, fmt, args...);
}
template <typename... A> inline void logdbg(const char *fmt, const A &...args)
{
  logmessage(LOGLEVEL_DEBUG, fmt, args...);
}

namespace engine_log_detail
{
template <typename... A> inline void fatal_at(const char *file, int line, const char *fmt, const A &...args)
{
  with_safe_args([&](const TalunSafeArg *a, int n) { report_fatal_error_at(file, line, true, fmt, a, n); },
                 args...);
}
} // namespace engine_log_detail

// Raises a fatal error at the caller's source position (quit true).
#define fatal(...) ::engine_log_detail::fatal_at(__FILE__, __LINE__, __VA_ARGS__)

#ifndef VN_NO_ASSERT
#define VN_ASSERT_IMPL_(verify, expr, ...)                                                                   \
  do                                                                                                         \
  {                                                                                                          \
    if (!(expr) && ::engine_log_detail::assert_failed(verify, __FILE__, __LINE__, __func__, __VA_ARGS__))    \
      ::engine_debug_break();                                                                                \
  } while (0)
// Reports a false expression through engine_assertion_hook.
#define G_ASSERT(expr) VN_ASSERT_IMPL_(false, expr, #expr, nullptr)
// Same, with a message format and arguments.
#define G_ASSERTF(expr, ...) VN_ASSERT_IMPL_(false, expr, #expr, __VA_ARGS__)
// Like G_ASSERT, but the expression is evaluated even when assertions are compiled out.
#define G_VERIFY(expr) VN_ASSERT_IMPL_(true, expr, #expr, nullptr)
#else
#define G_ASSERT(expr) ((void)sizeof(!(expr)))
#define G_ASSERTF(expr, ...) ((void)sizeof(!(expr)))
#define G_VERIFY(expr) ((void)(expr))
#endif
