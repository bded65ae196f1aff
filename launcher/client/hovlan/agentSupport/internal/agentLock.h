// The lock that serialises the registrations of every launcher and agent of the user: adding and
// removing targets, installing the agent and purging old targets read and change the same files, and
// two launchers installing at once must not delete each other's new targets.
#pragma once

#include "vnfs/uniqueFd.h"

namespace agent_support_internal
{
// How long acquire() waits for another holder before it gives up.
inline constexpr int kAgentLockWaitMs = 20000;

// An exclusive flock on "<data>/Vornak/VnAgent/.lock" (opened close-on-exec, so a program started
// while it is held, such as the agent, never inherits it). Nested use on one thread is allowed: an
// inner object finds the lock held by its thread and holds nothing itself. Other threads of the
// process wait as other processes do.
class AgentLock
{
public:
  AgentLock() = default;
  // Releases what acquire() took.
  ~AgentLock();
  AgentLock(const AgentLock &) = delete;
  AgentLock &operator=(const AgentLock &) = delete;

  // Takes the lock, waiting up to kAgentLockWaitMs. False, logged ("Couldn't lock %s, error %d") and
  // errno telling why (EBUSY: the wait ended), when the lock file cannot be made or the wait ends
  // without it.
  bool acquire();

private:
  vnfs::UniqueFd fd_;
  bool counted_ = false; // this object added to its thread's nesting count
};
} // namespace agent_support_internal
