#include "tessor2/base/tsLog.h"

#include <cstdio>
#include <mutex>
#include <string>

std::atomic<bool> tsLogAddNewline{true};

// Constant-initialised (no constructor runs), so logging works during static initialisation of
// other files and until the very end of the process.
TsCriticalSection tsLogLock;

namespace
{

std::atomic<TsLogSink> g_sink{&tsLogStderrSink};

// vsnprintf into a string of whatever length the line needs.
std::string formatLine(const char *fmt, va_list args)
{
  std::string line;
  if (!fmt) return line;
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof(small), fmt, copy);
  va_end(copy);
  if (needed <= 0) return line;
  if (static_cast<size_t>(needed) < sizeof(small)) return line.assign(small, needed);
  line.resize(needed);
  va_copy(copy, args);
  std::vsnprintf(line.data(), line.size() + 1, fmt, copy);
  va_end(copy);
  return line;
}

constexpr size_t kRawLimit = 1024;

} // namespace

void tsLogStderrSink(const char *line)
{
  std::fputs(line, stderr);
}

void tsLogEmit(const char *line)
{
  if (!line || !*line) return;
  const TsLogSink sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  sink(line);
  if (tsLogAddNewline.load(std::memory_order_relaxed)) sink("\n");
}

void tsLogV(const char *fmt, va_list args)
{
  std::lock_guard<TsCriticalSection> lock(tsLogLock);
  const std::string line = formatLine(fmt, args);
  tsLogEmit(line.c_str());
}

void tsLog(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  tsLogV(fmt, args);
  va_end(args);
}

void tsLogNoLock(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  const std::string line = formatLine(fmt, args);
  va_end(args);
  tsLogEmit(line.c_str());
}

void tsLogRaw(const void *bytes, size_t length)
{
  if (length == 0 || !bytes) return;
  std::lock_guard<TsCriticalSection> lock(tsLogLock);
  const unsigned char *data = static_cast<const unsigned char *>(bytes);
  const size_t taken = length < kRawLimit ? length : kRawLimit;
  std::string text(taken, ' ');
  for (size_t i = 0; i < taken; ++i)
    if (data[i] >= 32) text[i] = static_cast<char>(data[i]);
  const bool newline = tsLogAddNewline.load(std::memory_order_relaxed);
  const TsLogSink sink = g_sink.load(std::memory_order_acquire);
  if (!sink) return;
  if (length < kRawLimit)
  {
    if (newline) text += '\n';
    sink(text.c_str());
    return;
  }
  // A long block is cut: its first kRawLimit bytes, then the line end on its own.
  sink(text.c_str());
  sink(newline ? "\n" : "");
}

TsLogSink tsSetLogSink(TsLogSink sink)
{
  std::lock_guard<TsCriticalSection> lock(tsLogLock);
  return g_sink.exchange(sink, std::memory_order_acq_rel);
}
