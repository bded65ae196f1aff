// Test helper: collects the lines of the library log while it lives.
//
//   TsLogLines log;
//   tsDeleteFile("/missing");
//   EXPECT_TRUE(log.contains("Error: File not found"));
#pragma once

#include "tessor2/base/tsLog.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Gathers the log's lines in memory by putting its own sink in place for its lifetime and giving
// back the earlier sink and newline flag at the end. The sink is a static function, so it finds
// the live object through one shared pointer, guarded by a mutex that the readers also take.
// Instances must therefore not overlap.
class TsLogLines
{
public:
  TsLogLines()
  {
    std::lock_guard<std::mutex> g(mutex());
    current() = this;
    oldNewline_ = tsLogAddNewline.exchange(false);
    oldSink_ = tsSetLogSink(&TsLogLines::sink);
  }
  ~TsLogLines()
  {
    // The old sink returns first. Clearing the pointer under the mutex then makes a sink call
    // still under way find null instead of a destroyed object.
    tsSetLogSink(oldSink_);
    tsLogAddNewline = oldNewline_;
    std::lock_guard<std::mutex> g(mutex());
    current() = nullptr;
  }
  TsLogLines(const TsLogLines &) = delete;
  TsLogLines &operator=(const TsLogLines &) = delete;

  std::vector<std::string> lines() const
  {
    std::lock_guard<std::mutex> g(mutex());
    return lines_;
  }
  bool contains(const std::string &line) const
  {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // Index of the first line equal to the text, or -1.
  int indexOf(const std::string &line) const
  {
    const auto all = lines();
    const auto it = std::find(all.begin(), all.end(), line);
    return it == all.end() ? -1 : int(it - all.begin());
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
  static TsLogLines *&current()
  {
    static TsLogLines *c = nullptr;
    return c;
  }
  static void sink(const char *line)
  {
    std::lock_guard<std::mutex> g(mutex());
    // A line end that arrives as its own call is dropped, so indexes count only lines of text.
    if (current() && std::string(line) != "\n") current()->lines_.push_back(line);
  }

  std::vector<std::string> lines_;
  TsLogSink oldSink_ = nullptr;
  bool oldNewline_ = true;
};
