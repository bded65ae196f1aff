// Engine log: the line writer and debug_log.
#include "engine2/kernel/debug.h"

#include "engine2/kernel/buildTime.h"
#include "engine2/kernel/internal/logState.h"
#include "engine2/kernel/internal/printEntry.h"
#include "engine2/osApiWrappers/dirService.h"
#include "engine2/osApiWrappers/mainThread.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine_log
{
namespace
{
OSCriticalSection log_lock = OS_CRITICAL_SECTION_INITIALIZER;
bool debug_ctors_inited = false;
thread_local ThreadLogState tls_state;
// The innermost ThreadFirstError of the thread; null when none lives.
thread_local ThreadFirstError *tls_first_error = nullptr;

void stderr_sink(const char *text)
{
  fputs(text, stderr);
}
std::atomic<debug_output_sink_t> output_sink{&stderr_sink};

// The engine's static initialisation marks the log usable.
struct LogCtorsInit
{
  LogCtorsInit() { debug_ctors_inited = true; }
} log_ctors_init;

constexpr int LINE_BUF_SIZE = 8192;
constexpr int LONG_LINE_MAX = 1 << 20;
const char LEVEL_LETTERS[] = "FEWDR";

void make_prefix(int level, char prefix[4])
{
  if (level >= LOGLEVEL_FATAL && level <= LOGLEVEL_REMARK)
  {
    prefix[0] = '[';
    prefix[1] = LEVEL_LETTERS[level];
    prefix[2] = ']';
    prefix[3] = ' ';
    return;
  }
  unsigned tag = unsigned(level);
  for (int i = 0; i < 4; i++, tag >>= 8) prefix[i] = (tag & 0xFF) ? char(tag & 0xFF) : ' ';
}

int safe_print(char *buf, int size, const char *fmt, const TalunSafeArg *args, int count)
{
  return engine_print_entry(buf, size, fmt, args, count);
}

int print_head(char *buf, int size, const char prefix[4], bool debugLevel, int timeMs, int threadTag)
{
  LogState &st = state();
  int n = 0;
  if (timeMs >= 0 && st.timeOfDay)
  {
    n = st.timeOfDay(buf, size);
    n += threadTag ? snprintf(buf + n, size - n, " %c%c%c%c $%02X ", prefix[0], prefix[1], prefix[2],
                              prefix[3], threadTag)
                   : snprintf(buf + n, size - n, " %c%c%c%c ", prefix[0], prefix[1], prefix[2], prefix[3]);
  }
  else if (timeMs >= 0)
    n = threadTag ? snprintf(buf, size, "%3d.%02d %c%c%c%c $%02X ", timeMs / 1000, (timeMs % 1000) / 10,
                             prefix[0], prefix[1], prefix[2], prefix[3], threadTag)
                  : snprintf(buf, size, "%3d.%02d %c%c%c%c ", timeMs / 1000, (timeMs % 1000) / 10, prefix[0],
                             prefix[1], prefix[2], prefix[3]);
  else if (!debugLevel)
    n = snprintf(buf, size, "%c%c%c%c ", prefix[0], prefix[1], prefix[2], prefix[3]);
  return n < size ? n : size - 1;
}

// Writes one line to a log file: thread marker, head, context, message, line end.
void out_file(int index, int level, const char prefix[4], int timeMs, bool lineEnd, const char *fmt,
              const TalunSafeArg *args, int count)
{
  LogState &st = state();
  LogFile &f = st.files[index];
  if (index != FILE_FATAL && st.limitFileSize && f.bytes >= ENCIPHERED_FILE_LIMIT) return;

  ThreadLogState &ts = tls_state;
  if ((st.flags.load() & FLAG_THREAD_MARKERS) && ts.logNum == 0)
  {
    ts.logNum = is_main_thread() ? 1 : st.threadCounter.fetch_add(1) + 1;
    char marker[128];
    int n =
        snprintf(marker, sizeof(marker), "---$%02X %s ---\n", ts.logNum - 1, ts.hasName ? ts.name : "(null)");
    ScopedCriticalSection guard(lock());
    debug_output(marker);
    write_raw(index, marker, n < int(sizeof(marker)) ? n : int(sizeof(marker)) - 1);
  }
  int threadTag = ts.logNum > 0 ? ts.logNum - 1 : 0;

  char stackBuf[LINE_BUF_SIZE];
  char *line = stackBuf;
  int head = print_head(line, LINE_BUF_SIZE, prefix, level == LOGLEVEL_DEBUG, timeMs, threadTag);
  // The head leaves at least the line end and the terminator free: a context longer than the buffer is
  // cut there.
  constexpr int HEAD_MAX = LINE_BUF_SIZE - 2;
  if (ts.ctxFile)
  {
    int n = snprintf(line + head, size_t(HEAD_MAX + 1 - head), ". %s,%d: ", ts.ctxFile, ts.ctxLine);
    head = n < HEAD_MAX + 1 - head ? head + n : HEAD_MAX;
  }
  // One byte stays free for the line end.
  int room = LINE_BUF_SIZE - head - 1;
  int len = safe_print(line + head, room, fmt, args, count);
  char *heapLine = nullptr;
  if (len >= room - 1)
  {
    int full = engine_print_entry_len(fmt, args, count);
    if (full > len)
    {
      if (full > LONG_LINE_MAX) full = LONG_LINE_MAX;
      heapLine = static_cast<char *>(malloc(size_t(full) + head + 2));
      if (heapLine)
      {
        memcpy(heapLine, line, size_t(head));
        line = heapLine;
        len = safe_print(line + head, full + 1, fmt, args, count);
      }
    }
  }
  int sz = head + len;
  if (lineEnd) line[sz++] = '\n';
  line[sz] = 0;
  // A "%c" of zero puts a zero byte into the text; it is written as a blank so the line stays one
  // readable line (and a text for the debug output) instead of failing an assertion.
  for (char *p = static_cast<char *>(memchr(line, 0, size_t(sz))); p;
       p = static_cast<char *>(memchr(p, 0, size_t(line + sz - p))))
    *p = ' ';

  {
    ScopedCriticalSection guard(lock());
    debug_output(line);
    int64_t t0 = perf_ticks_now();
    write_raw(index, line, sz);
    int usec = perf_usec_since(t0);
    st.writeCalls++;
    st.writeTotalUsec += usec;
    if (usec > st.writeMaxUsec) st.writeMaxUsec = usec;
  }
  free(heapLine);
}

// Line for the debug output while no main log file is open.
void out_debug_output(int level, bool lineEnd, const char *fmt, const TalunSafeArg *args, int count)
{
#if VN_ENGINE_AGENT
  // The agent has no debugger output: a line logged while no main log file is open is dropped.
  (void)level, (void)lineEnd, (void)fmt, (void)args, (void)count;
  return;
#endif
  constexpr int MAIN_SIZE = 65536, OTHER_SIZE = 16384;
  auto emit = [&](char *buf, int size)
  {
    int n = 0;
    if (level >= LOGLEVEL_FATAL && level <= LOGLEVEL_REMARK && level != LOGLEVEL_DEBUG)
      n = snprintf(buf, size, "[%c] ", LEVEL_LETTERS[level]);
    n += safe_print(buf + n, size - n - 1, fmt, args, count);
    if (lineEnd) buf[n++] = '\n';
    buf[n] = 0;
    debug_output(buf);
  };
  if (is_main_thread())
  {
    char buf[MAIN_SIZE];
    emit(buf, MAIN_SIZE);
  }
  else
  {
    char buf[OTHER_SIZE];
    emit(buf, OTHER_SIZE);
  }
}
} // namespace

LogState &state()
{
  static LogState s; // constant-initialised: usable from other static constructors
  return s;
}

OSCriticalSection *lock()
{
  return &log_lock;
}

bool ctors_inited()
{
  return debug_ctors_inited;
}

ThreadLogState &thread_state()
{
  return tls_state;
}

void debug_output(const char *text)
{
  debug_output_sink_t sink = output_sink.load();
  if (sink) sink(text);
  if (state().copyToStdout.load())
  {
    fputs(text, stdout);
    fflush(stdout);
  }
}

void write_raw(int index, const char *data, int len)
{
  LogState &st = state();
  LogFile &f = st.files[index];
  ScopedCriticalSection guard(lock());
  if (!f.fp || len <= 0) return;
  if (st.enciphered)
  {
    char chunk[512];
    for (int done = 0; done < len;)
    {
      int n = len - done < int(sizeof(chunk)) ? len - done : int(sizeof(chunk));
      for (int i = 0; i < n; i++)
      {
        chunk[i] = char(data[done + i] ^ st.cipher[f.cipherPos]);
        f.cipherPos = (f.cipherPos + 1) & 127;
      }
      fwrite(chunk, 1, size_t(n), f.fp);
      done += n;
    }
  }
  else
    fwrite(data, 1, size_t(len), f.fp);
  f.bytes += len;
}

namespace
{
// Opens a log file for appending, or makes it anew. A new log is created exclusively: a file that
// already exists at its path (another program's, a file of the user's) is never truncated; the log then
// stays closed and the reason goes to the debug output. A log appended to is a regular file at the path
// itself: a symbolic link there is not followed, and a device, FIFO or socket is not written (a FIFO
// without a reader would hold the open, and the open holds the log's lock).
FILE *open_log(const char *path, bool append)
{
  int fd =
      open(path,
           O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY : O_EXCL),
           0666);
  struct stat st;
  if (fd >= 0 && append && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
  {
    close(fd);
    fd = -1;
    errno = EINVAL;
  }
  if (fd < 0)
  {
    const int err = errno;
    char msg[PATH_MAX_LEN + 128];
    snprintf(msg, sizeof(msg), "Couldn't open log file %s: %s\n", path, strerror(err));
    debug_output(msg);
    return nullptr;
  }
  FILE *fp = fdopen(fd, append ? "ab" : "wb");
  if (!fp) close(fd);
  return fp;
}
} // namespace

void open_log_file(int index)
{
  LogState &st = state();
  ScopedCriticalSection guard(lock());
  LogFile &f = st.files[index];
  const char *path = st.paths[index];
  if (f.fp || !(st.flags.load() & may_open_bit(index)) || !*path) return;
  st.flags.fetch_and(~may_open_bit(index));

  if (strcmp(path, "*") == 0)
    f.fp = stdout;
  else
  {
    char folder[PATH_MAX_LEN];
    snprintf(folder, sizeof(folder), "%s", path);
    if (char *slash = strrchr(folder, '/'))
    {
      *slash = 0;
      if (*folder) mkdirRecursive(folder);
    }
    f.fp = open_log(path, st.openMode[0] == 'a');
  }
  if (!f.fp) return;

  bool reopened = st.existed == 2;
  if ((st.append && st.existed == 1) || reopened) write_raw(index, "\n-------\n\n", 10);
  char stamp[128];
  int n = snprintf(stamp, sizeof(stamp), "BUILD TIMESTAMP:   %s %s\n\n", build_date(), build_time());
  debug_output(stamp);
  if (!reopened) write_raw(index, stamp, n);
  st.flags.fetch_or(may_open_bit(index));
}

void close_files(int first, int last)
{
  LogState &st = state();
  ScopedCriticalSection guard(lock());
  for (int i = first; i <= last; i++)
  {
    LogFile &f = st.files[i];
    if (f.fp && f.fp != stdout)
      fclose(f.fp);
    else if (f.fp)
      fflush(f.fp);
    f.fp = nullptr;
  }
}
} // namespace engine_log

using namespace engine_log;

debug_output_sink_t set_debug_output_sink(debug_output_sink_t sink)
{
  return output_sink.exchange(sink ? sink : &stderr_sink);
}

void set_log_copy_to_stdout(bool on)
{
  state().copyToStdout.store(on);
}

ThreadFirstError::ThreadFirstError() : outer_(tls_first_error)
{
  tls_first_error = this;
}

ThreadFirstError::~ThreadFirstError()
{
  tls_first_error = outer_;
}

void debug_log(int level, const char *fmt, const TalunSafeArg *args, int count)
{
  if (!debug_ctors_inited || level == -1) return;
  if (count < 0 && !args) count = 0;
  if (ThreadFirstError *error = tls_first_error; error && level == LOGLEVEL_ERR && !error->caught_)
  {
    error->caught_ = true;
    safe_print(error->text_, int(sizeof error->text_), fmt ? fmt : "", args, count);
  }
  LogState &st = state();
  ThreadLogState &ts = tls_state;
  bool lineEnd = ts.lineEndOn && !ts.noLineEndOnce;

  char prefix[4];
  make_prefix(level, prefix);
  int timeMs = (st.lineTimes && st.prevLineEnded.load()) ? get_time_msec() : -1;

  if (!st.files[FILE_MAIN].fp) open_log_file(FILE_MAIN);
  if (st.files[FILE_MAIN].fp)
  {
    out_file(FILE_MAIN, level, prefix, timeMs, lineEnd, fmt, args, count);
    if (st.autoflush.load())
    {
      ScopedCriticalSection guard(lock());
      if (st.files[FILE_MAIN].fp) fflush(st.files[FILE_MAIN].fp);
    }
  }
  else
    out_debug_output(level, lineEnd, fmt, args, count);

  // Separate files: errors and warnings (no paths in this system), and every fatal line to the fatal file.
  if (level == LOGLEVEL_ERR || level == LOGLEVEL_WARN)
  {
    int index = level == LOGLEVEL_ERR ? FILE_ERR : FILE_WARN;
    open_log_file(index);
    if (st.files[index].fp) out_file(index, level, prefix, timeMs, lineEnd, fmt, args, count);
  }
  else if (level == LOGLEVEL_FATAL && st.paths[FILE_FATAL][0])
  {
    ScopedCriticalSection guard(lock());
    LogFile &f = st.files[FILE_FATAL];
    f.fp = open_log(st.paths[FILE_FATAL], true);
    if (f.fp)
    {
      out_file(FILE_FATAL, level, prefix, timeMs, lineEnd, fmt, args, count);
      fclose(f.fp);
      f.fp = nullptr;
    }
  }

  st.prevLineEnded.store(lineEnd);
  ts.ctxFile = nullptr;
  ts.ctxLine = 0;
  ts.noLineEndOnce = false;
}

void set_log_context(const char *file, int line, bool line_end)
{
  ThreadLogState &ts = tls_state;
  while (file && (*file == '.' || *file == '/' || *file == '\\')) file++;
  ts.ctxFile = file;
  ts.ctxLine = line;
  ts.noLineEndOnce = !line_end;
}

void set_log_line_end_for_thread(bool on)
{
  tls_state.lineEndOn = on;
}

void set_thread_log_name(const char *name)
{
  ThreadLogState &ts = tls_state;
  ts.hasName = name != nullptr;
  snprintf(ts.name, sizeof(ts.name), "%s", name ? name : "");
}
