// Test seams of the agent-support module, and the launcher paths it works from.
#pragma once

#include <string>

namespace agent_support_internal
{
struct Hooks
{
  // Replaces the running executable's path (the launcher whose folder holds the agent to install and
  // which the target files name) when not empty.
  std::string launcherPath;
  // Runs after a target file was written and logged, before the agent is notified and run.
  void (*afterTargetWritten)() = nullptr;
};

// nullptr restores the defaults. Not thread-safe: set before any registration runs.
void set_hooks(const Hooks *hooks);

// The launcher executable's full path (tsGetExePath(), or the hook's); empty when unknown.
std::string launcher_path();

// The folder of launcher_path().
std::string launcher_folder();

// Calls the afterTargetWritten hook when one is set.
void after_target_written();

// Forgets the message id tsAgentMessageId() remembered, as in a fresh process.
void forget_message_id();
} // namespace agent_support_internal
