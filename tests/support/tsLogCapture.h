// Test helper: captures the library log (tsLog) while in scope.
//
//   TsLogCapture cap;             // tsLogAddNewline cleared: one entry per line
//   tsLog("hello %d", 1);
//   EXPECT_EQ(cap.calls(), std::vector<std::string>{"hello 1"});
//
// Each call of the sink is kept as one entry, exactly as delivered. The previous sink and
// tsLogAddNewline are restored on destruction. Captures do not nest. Thread-safe.
#pragma once

#include "tessor2/base/tsLog.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class TsLogCapture
{
public:
  explicit TsLogCapture(bool addNewline = false)
  {
    savedNewline_ = tsLogAddNewline.load();
    {
      std::lock_guard<std::mutex> g(mutex());
      current() = this;
    }
    prevSink_ = tsSetLogSink(&TsLogCapture::sink);
    tsLogAddNewline = addNewline;
  }
  ~TsLogCapture()
  {
    tsSetLogSink(prevSink_);
    tsLogAddNewline = savedNewline_;
    std::lock_guard<std::mutex> g(mutex());
    current() = nullptr;
  }
  TsLogCapture(const TsLogCapture &) = delete;
  TsLogCapture &operator=(const TsLogCapture &) = delete;

  // Copies of the captured sink calls in arrival order.
  std::vector<std::string> calls() const
  {
    std::lock_guard<std::mutex> g(mutex());
    return calls_;
  }
  // Number of calls equal to the text.
  size_t count(const std::string &text) const
  {
    std::lock_guard<std::mutex> g(mutex());
    return std::count(calls_.begin(), calls_.end(), text);
  }
  bool contains(const std::string &text) const { return count(text) > 0; }
  // True when some call holds the text anywhere in it.
  bool anyContains(const std::string &text) const
  {
    std::lock_guard<std::mutex> g(mutex());
    return std::any_of(calls_.begin(), calls_.end(),
                       [&](const std::string &line) { return line.find(text) != std::string::npos; });
  }
  void clear()
  {
    std::lock_guard<std::mutex> g(mutex());
    calls_.clear();
  }

private:
  static std::mutex &mutex()
  {
    static std::mutex m;
    return m;
  }
  static TsLogCapture *&current()
  {
    static TsLogCapture *c = nullptr;
    return c;
  }
  static void sink(const char *line)
  {
    std::lock_guard<std::mutex> g(mutex());
    if (TsLogCapture *c = current()) c->calls_.emplace_back(line);
  }

  std::vector<std::string> calls_;
  TsLogSink prevSink_ = nullptr;
  bool savedNewline_ = true;
};
