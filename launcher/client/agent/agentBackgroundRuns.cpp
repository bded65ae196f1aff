/*
 * Collects launcher ends under one mutex from the threads that report them, and hands them over in
 * batches.
 */
#include "agent/agentBackgroundRuns.h"

#include <sys/wait.h>

#include <utility>

std::function<void(int status)> BackgroundRuns::watcher(const std::string &folder) const
{
  // Captures the shared list, not `this`, so the callback stays valid after this object is
  // destroyed.
  return [ended = ended_, folder](int status)
  {
    std::lock_guard<std::mutex> lock(ended->mutex);
    ended->ends.push_back({folder, status});
  };
}

void BackgroundRuns::record(BackgroundRunEnd end)
{
  std::lock_guard<std::mutex> lock(ended_->mutex);
  ended_->ends.push_back(std::move(end));
}

std::vector<BackgroundRunEnd> BackgroundRuns::take()
{
  std::lock_guard<std::mutex> lock(ended_->mutex);
  // Leaves an empty list behind, so an end re-recorded while the caller loops waits for the next
  // call.
  return std::exchange(ended_->ends, {});
}

std::string agent_wait_status_text(int status)
{
  // The raw wait status is not the exit code: on Linux, 256 gives "exit code 1" and 9 gives
  // "signal 9".
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}
