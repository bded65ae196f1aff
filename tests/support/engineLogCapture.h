// Test helper: captures the engine log's debug output while in scope.
//
//   EngineLogCapture cap;
//   logerr("boom %d", 1);
//   EXPECT_TRUE(cap.contains("[E] boom 1"));
//
// Each piece of output handed to the debug-output sink is kept as one entry of lines(), exactly as
// delivered (usually one log line with its "\n"). Captures nest: the innermost one receives the
// output and the previous sink is restored on destruction. Thread-safe.
#pragma once

#include "engine2/kernel/debug.h"

#include <mutex>
#include <string>
#include <vector>

class EngineLogCapture
{
public:
  EngineLogCapture()
  {
    std::lock_guard<std::mutex> g(mutex());
    outer_ = current();
    current() = this;
    prevSink_ = set_debug_output_sink(&EngineLogCapture::sink);
  }
  ~EngineLogCapture()
  {
    set_debug_output_sink(prevSink_);
    std::lock_guard<std::mutex> g(mutex());
    current() = outer_;
  }
  EngineLogCapture(const EngineLogCapture &) = delete;
  EngineLogCapture &operator=(const EngineLogCapture &) = delete;

  // Copies of the captured pieces in arrival order.
  std::vector<std::string> lines() const
  {
    std::lock_guard<std::mutex> g(mutex());
    return lines_;
  }
  // All captured output joined.
  std::string text() const
  {
    std::lock_guard<std::mutex> g(mutex());
    std::string s;
    for (const std::string &l : lines_) s += l;
    return s;
  }
  // True when some captured piece contains the text.
  bool contains(const std::string &text) const
  {
    std::lock_guard<std::mutex> g(mutex());
    for (const std::string &l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void clear()
  {
    std::lock_guard<std::mutex> g(mutex());
    lines_.clear();
  }

private:
  static std::mutex &mutex()
  {
    static std::mutex m;
    return m;
  }
  static EngineLogCapture *&current()
  {
    static EngineLogCapture *c = nullptr;
    return c;
  }
  static void sink(const char *text)
  {
    std::lock_guard<std::mutex> g(mutex());
    if (EngineLogCapture *c = current()) c->lines_.emplace_back(text ? text : "");
  }

  std::vector<std::string> lines_;
  EngineLogCapture *outer_ = nullptr;
  debug_output_sink_t prevSink_ = nullptr;
};
