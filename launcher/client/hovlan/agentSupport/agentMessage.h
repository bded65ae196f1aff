// The message protocol between the launcher and the tray agent, shared by both sides.
//
// The agent binds a Unix datagram socket named kAgentMessageSocketName in the user's runtime folder
// (agent_message_socket_path()); senders send one datagram of kAgentMessageSize bytes: the 4 magic
// bytes "VNAG", then the command as a 32-bit little-endian number (AgentCommand). A sender finding no
// socket, or no one bound to it, has nobody to tell: the message is simply not delivered.
//
//   const auto bytes = agent_message_encode(AGENT_COMMAND_RELOAD);     // sender
//   uint32_t command;
//   if (agent_message_decode(buf, received, command)) ...              // receiver
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The message's name (the agent's log and the message id derive from it).
inline constexpr char kAgentMessageName[] = "VornakVnAgentMessage";
// File name of the agent's socket in the runtime folder.
inline constexpr char kAgentMessageSocketName[] = "VornakVnAgentMessage.sock";
// First bytes of every message.
inline constexpr char kAgentMessageMagic[4] = {'V', 'N', 'A', 'G'};
// Size of every message: the magic and the command.
inline constexpr size_t kAgentMessageSize = 8;

// The agent's single-instance lock (InstanceLock name): one agent per user holds it while it runs.
inline constexpr char kAgentInstanceLockName[] = "VornakTrayUpdateAppMutex";
// A launcher that starts the agent takes that lock first and hands it down as an open descriptor (no
// second launcher can start an agent meanwhile); this environment variable carries the descriptor's
// number, and the agent takes the lock over from it (InstanceLock::adopt).
inline constexpr char kAgentLockFdVariable[] = "VORNAK_AGENT_LOCK_FD";

// Commands to the agent.
enum AgentCommand : uint32_t
{
  AGENT_COMMAND_QUIT = 1,   // a target was removed and none is left: the agent ends
  AGENT_COMMAND_RELOAD = 2, // a target was written or removed and others remain: reread the targets
};

// The message id of kAgentMessageName: a fixed number in 0xC000-0xFFFF (the range of registered
// messages) computed from the name, the same in every process. Log lines of both sides print it.
constexpr uint32_t agent_message_id()
{
  uint32_t hash = 2166136261u; // FNV-1a over the name
  for (const char *p = kAgentMessageName; *p; p++) hash = (hash ^ uint8_t(*p)) * 16777619u;
  return 0xC000u | (hash & 0x3FFFu);
}

// The datagram of a command.
std::array<uint8_t, kAgentMessageSize> agent_message_encode(uint32_t command);

// Reads a received datagram: true, with the command (any value; the receiver ignores the ones it does
// not know), when it is exactly kAgentMessageSize bytes and begins with the magic; false otherwise.
bool agent_message_decode(const void *data, size_t size, uint32_t &command);

// "<runtime folder>/VornakVnAgentMessage.sock" (vn_runtime_folder(), created when missing); empty when
// there is no runtime folder of this user (logged there).
std::string agent_message_socket_path();
