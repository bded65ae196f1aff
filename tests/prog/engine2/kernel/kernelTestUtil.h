// Helpers shared by the kernel tests: file reading and writing and a fake log clock.
#pragma once

#include "engine2/kernel/debug.h"
#include "support/TestTempDir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string &path, const std::string &data)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A log clock in milliseconds that moves only when a test says so.
struct FakeLogClock
{
  static std::atomic<int64_t> &ms()
  {
    static std::atomic<int64_t> v{0};
    return v;
  }
  static int64_t ticks() { return ms().load(); }
  FakeLogClock()
  {
    ms() = 0;
    set_perf_tick_source(&FakeLogClock::ticks, 1000);
  }
  ~FakeLogClock() { set_perf_tick_source(nullptr, 0); }
  void set(int64_t v) { ms() = v; }
};

// The BUILD TIMESTAMP head a new log file starts with; returns the rest of the text, or "<no head>".
inline std::string strip_build_head(const std::string &text)
{
  const std::string head = "BUILD TIMESTAMP:   ";
  if (text.compare(0, head.size(), head) != 0) return "<no head>";
  size_t end = text.find("\n\n");
  return end == std::string::npos ? "<no head>" : text.substr(end + 2);
}
