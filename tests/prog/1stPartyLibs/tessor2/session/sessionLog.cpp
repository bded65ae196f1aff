/*
 * Gathers the library's log lines in memory and fails the program at the end if one of them holds
 * the secret marker. A global test environment installs the sink before the tests and puts the
 * previous one back after them. The list only grows, so a mark is simply an index into it and
 * stays valid for the whole run.
 */
#include "sessionLog.h"

#include "tessor2/base/tsLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace
{
std::mutex gMutex;
std::vector<std::string> gLines;
TsLogSink gPrevious = nullptr;
std::atomic<int> gNextSecret{0};

void sink(const char *line)
{
  {
    std::lock_guard<std::mutex> g(gMutex);
    gLines.emplace_back(line);
  }
  // Still shown, so a failing test's output tells the story.
  if (gPrevious)
  {
    gPrevious(line);
    gPrevious("\n");
  }
}

// Installs the sink for the whole program and audits every line at the end.
class AuditEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    tsLogAddNewline = false;
    gPrevious = tsSetLogSink(sink);
  }
  void TearDown() override
  {
    tsSetLogSink(gPrevious);
    tsLogAddNewline = true;
    for (const std::string &line : SessionLog::leaks()) ADD_FAILURE() << "a secret reached the log: " << line;
  }
};

// Registered during static initialisation, before the tests run; GoogleTest owns and deletes the
// object.
[[maybe_unused]] ::testing::Environment *const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new AuditEnvironment);
} // namespace

std::string SessionLog::secret(const std::string &label)
{
  return label + "-" + kMarker + "-" + std::to_string(++gNextSecret);
}

size_t SessionLog::mark()
{
  std::lock_guard<std::mutex> g(gMutex);
  return gLines.size();
}

std::vector<std::string> SessionLog::linesSince(size_t mark)
{
  std::lock_guard<std::mutex> g(gMutex);
  if (mark >= gLines.size()) return {};
  return std::vector<std::string>(gLines.begin() + mark, gLines.end());
}

size_t SessionLog::count(const std::string &text, size_t mark)
{
  const std::vector<std::string> lines = linesSince(mark);
  return std::count(lines.begin(), lines.end(), text);
}

std::vector<std::string> SessionLog::leaks()
{
  std::vector<std::string> found;
  std::lock_guard<std::mutex> g(gMutex);
  for (const std::string &line : gLines)
    if (line.find(kMarker) != std::string::npos) found.push_back(line);
  return found;
}
