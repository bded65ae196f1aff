// State shared by the engine log's modules (debug.cpp, logSetup.cpp). Not a public interface.
#pragma once

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/critSec.h"
#include "engine2/osApiWrappers/dagFile.h"

#include <atomic>
#include <stdint.h>
#include <stdio.h>

namespace engine_log
{
enum FileIndex
{
  FILE_FATAL = 0,
  FILE_ERR = 1,
  FILE_WARN = 2,
  FILE_MAIN = 3,
  FILE_COUNT = 4,
};

// Bits of LogState::flags: may-open bits of the error, warning and main files, thread markers.
constexpr unsigned may_open_bit(int index)
{
  return 1u << index;
}
constexpr unsigned FLAG_THREAD_MARKERS = 1u << 8;

// Room for the longest path of the file layer and its terminator: a log path never has to be cut.
constexpr int PATH_MAX_LEN = DF_MAX_PATH_LEN + 1;
constexpr int64_t ENCIPHERED_FILE_LIMIT = 62914560; // 60 MiB

struct LogFile
{
  // Changed only under the log lock; read without it to decide whether a line goes to the file.
  std::atomic<FILE *> fp{nullptr};
  std::atomic<int64_t> bytes{0};
  int cipherPos = 0;
};

// Time-of-day formatter: writes the time of day of a line into buf; returns its length, 0 when it did
// not fit.
using time_of_day_fn = int (*)(char *buf, int size);

struct LogState
{
  LogFile files[FILE_COUNT];
  char paths[FILE_COUNT][PATH_MAX_LEN + 8] = {};
  char logDir[PATH_MAX_LEN] = {};
  std::atomic<unsigned> flags{0};
  bool append = false;
  int existed = 0; // 0 did not exist, 1 existed, 2 reopened after a close
  const char *openMode = "wb"; // "wb": the main log is made anew, never an existing file; "ab": appended
  std::atomic<bool> autoflush{false};
  std::atomic<bool> stickyAutoflush{false};
  bool lineTimes = false;
  time_of_day_fn timeOfDay = nullptr;
  bool enciphered = false;    // bytes are combined with the cipher table
  bool limitFileSize = false; // the 60 MiB limit of "/#" logs
  unsigned char cipher[128] = {};
  // Write statistics, updated under the lock.
  int64_t writeCalls = 0;
  int64_t writeTotalUsec = 0;
  int writeMaxUsec = 0;
  std::atomic<bool> prevLineEnded{true};
  std::atomic<int> threadCounter{1};
  // Every line is also written to standard output (the console handle).
  std::atomic<bool> copyToStdout{false};
};

LogState &state();
// The log lock (re-entrant), taken around every file write and flush.
OSCriticalSection *lock();
// True once the engine's static initialisation has run; nothing is logged before.
bool ctors_inited();

// Per-thread state.
struct ThreadLogState
{
  int logNum = 0;
  char name[64] = {};
  bool hasName = false;
  const char *ctxFile = nullptr;
  int ctxLine = 0;
  bool noLineEndOnce = false;
  bool lineEndOn = true;
};
ThreadLogState &thread_state();

// Passes text to the debug-output sink, and to standard output when the log is copied there.
void debug_output(const char *text);
// Writes raw bytes to a log file under the lock (enciphered when the log is), counting them.
void write_raw(int index, const char *data, int len);
// Opens a file at its first line (no-op when open, not allowed or without path).
void open_log_file(int index);
// Closes the log files of indexes first..last without logging (standard output is only flushed), under
// the log lock.
void close_files(int first, int last);
} // namespace engine_log
