// Engine log: start, flush, close and the log-file settings.
#include "engine2/kernel/debug.h"

#include "engine2/kernel/internal/logState.h"
#include "engine2/osApiWrappers/dirService.h"

#include <string.h>
#include <sys/time.h>

#include <string>
#include <time.h>
#include <unistd.h>

using namespace engine_log;

namespace
{
// Source position reported by the log's own assertions.
const char *const LOG_SOURCE = "prog\\engine2\\kernel\\debug";

// Time-of-day state: seconds of the day when the log started, and the millisecond clock at the start
// of that second.
int tod_start_sec = 0;
int tod_start_msec = 0;
int tod_digits = 0;
int tod_divisor = 1;

int format_time_of_day(char *buf, int size)
{
  int elapsed = get_time_msec() - tod_start_msec;
  int secs = tod_start_sec + elapsed / 1000;
  int n = tod_digits
              ? snprintf(buf, size_t(size), "%2d:%02d:%02d.%0*d", (secs / 3600) % 24, (secs / 60) % 60,
                         secs % 60, tod_digits, (elapsed % 1000) / tod_divisor)
              : snprintf(buf, size_t(size), "%2d:%02d:%02d", (secs / 3600) % 24, (secs / 60) % 60, secs % 60);
  return n > 0 && n < size ? n : 0;
}

bool table_is_zero(const unsigned char *t)
{
  for (int i = 0; i < 128; i++)
    if (t[i]) return false;
  return true;
}
} // namespace

void start_classic_debug_system(const char *path, bool line_times, bool time_of_day, int digits, bool append)
{
#ifndef VN_NO_ASSERT
  if (!ctors_inited())
    engine_report_assert(false, LOG_SOURCE, 502, "start_classic_debug_system", "debug_ctors_inited");
#endif

  LogState &st = state();
  close_files(FILE_FATAL, FILE_MAIN);

  std::string given = path ? path : "";
  // A trailing "/#" asks for an enciphered log; the '#' is dropped.
  bool cipherRequested = given.size() >= 2 && given.compare(given.size() - 2, 2, "/#") == 0;
  if (cipherRequested) given.pop_back();
  st.limitFileSize = cipherRequested;
  st.enciphered = cipherRequested && !table_is_zero(st.cipher);

  std::string logPath = given;
  if (!given.empty() && given.back() == '/')
  {
    // A folder: the file is named after the local time and the process id.
    time_t now = time(nullptr);
    tm lt;
    localtime_r(&now, &lt);
    char name[96];
    snprintf(name, sizeof(name), "/%04d_%02d_%02d_%02d_%02d_%02d__%d.%s", lt.tm_year + 1900, lt.tm_mon + 1,
             lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, int(getpid()), st.enciphered ? "clog" : "txt");
    logPath = given.substr(0, given.size() - 1) + name;
#ifndef VN_NO_ASSERT
    if (logPath.size() >= size_t(PATH_MAX_LEN))
      engine_report_assert(false, LOG_SOURCE, __LINE__, "start_classic_debug_system",
                           "(unsigned)sprintf_result_len_ < (unsigned)sizeof(fn_storage)-1");
#endif
  }
  // The whole path or none: a path cut to fit would name another file, which the log would then write.
  if (logPath.size() >= size_t(PATH_MAX_LEN))
  {
    char msg[160];
    snprintf(msg, sizeof(msg), "Log path of %d bytes refused: paths have at most %d\n", int(logPath.size()),
             PATH_MAX_LEN - 1);
    debug_output(msg);
    logPath.clear();
  }

  for (auto &p : st.paths) p[0] = 0;
  st.logDir[0] = 0;
  // An absolute log path gets its fatal file beside it (none when that name would be too long); a
  // relative one puts "fatalerr" into the current folder.
  if (logPath[0] == '/')
  {
    if (logPath.size() + 6 < size_t(PATH_MAX_LEN))
      snprintf(st.paths[FILE_FATAL], sizeof(st.paths[FILE_FATAL]), "%s.fatal", logPath.c_str());
  }
  else
  {
    char cwd[PATH_MAX_LEN];
    if (!get_cwd_utf8(cwd, sizeof(cwd))) cwd[0] = 0;
    int len = snprintf(st.paths[FILE_FATAL], sizeof(st.paths[FILE_FATAL]), "%s/fatalerr", cwd);
    if (len < 0 || len >= PATH_MAX_LEN)
      st.paths[FILE_FATAL][0] = 0;
  }

  st.lineTimes = line_times;
  st.timeOfDay = nullptr;
  if (time_of_day)
  {
    perf_timer_start();
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm lt;
    localtime_r(&tv.tv_sec, &lt);
    tod_start_sec = lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
    tod_start_msec = get_time_msec() - int(tv.tv_usec / 1000);
    tod_digits = digits <= 0 ? 0 : (digits > 3 ? 3 : digits);
    tod_divisor = tod_digits == 0 ? 1 : (tod_digits == 1 ? 100 : (tod_digits == 2 ? 10 : 1));
    st.timeOfDay = &format_time_of_day;
  }

  if (path)
  {
    perf_timer_start();
    snprintf(st.paths[FILE_MAIN], sizeof(st.paths[FILE_MAIN]), "%s", logPath.c_str());
    st.flags.store(may_open_bit(FILE_MAIN));
  }

  st.existed = 0;
  st.openMode = "wb";
  if (st.paths[FILE_MAIN][0])
  {
    st.append = append;
    // Without append the log is made anew when it opens (created exclusively, debug.cpp): an existing file
    // at the path is neither deleted nor overwritten.
    if (append)
    {
      st.openMode = "ab";
      st.existed = access(st.paths[FILE_MAIN], F_OK) == 0 ? 1 : 0;
    }
    const char *slash = strrchr(st.paths[FILE_MAIN], '/');
    if (slash)
      snprintf(st.logDir, sizeof(st.logDir), "%.*s", int(slash + 1 - st.paths[FILE_MAIN]),
               st.paths[FILE_MAIN]);
  }

  unlink(st.paths[FILE_FATAL]);
  st.flags.fetch_or(FLAG_THREAD_MARKERS);
  for (LogFile &f : st.files)
  {
    f.bytes = 0;
    f.cipherPos = 0;
  }
  st.prevLineEnded.store(true);
  thread_state().logNum = 1;
}

void log_flush(bool sticky)
{
  flush_log_files();
  LogState &st = state();
  st.autoflush.store(sticky || st.stickyAutoflush.load());
}

void set_log_autoflush(bool on)
{
  LogState &st = state();
  st.stickyAutoflush.store(on);
  st.autoflush.store(on);
}

void flush_log_files()
{
  LogState &st = state();
  for (int i = FILE_ERR; i <= FILE_MAIN; i++)
  {
    ScopedCriticalSection guard(lock());
    if (st.files[i].fp) fflush(st.files[i].fp);
  }
}

void close_log_files()
{
  LogState &st = state();
  int64_t calls, total;
  int maxUsec;
  {
    ScopedCriticalSection guard(lock());
    calls = st.writeCalls;
    total = st.writeTotalUsec;
    maxUsec = st.writeMaxUsec;
  }
  if (calls)
  {
    logdbg("max log write time %d us, average %d us in %d calls", maxUsec, int(total / calls), int(calls));
    ScopedCriticalSection guard(lock());
    st.writeCalls = 0;
    st.writeTotalUsec = 0;
    st.writeMaxUsec = 0;
  }
  {
    ScopedCriticalSection guard(lock());
    close_files(FILE_ERR, FILE_MAIN);
    st.append = true;
    st.existed = 2;
    st.openMode = "ab";
  }
}

const char *get_log_directory()
{
  return state().logDir;
}

const char *get_log_file_path()
{
  return state().paths[FILE_MAIN];
}

int log_cipher_pos(int file_index)
{
  ScopedCriticalSection guard(lock());
  return file_index >= 0 && file_index < FILE_COUNT ? state().files[file_index].cipherPos : 0;
}

void set_log_cipher_table(const unsigned char cipher_table[128])
{
  ScopedCriticalSection guard(lock());
  memcpy(state().cipher, cipher_table, 128);
}
