// The launcher's commands to the agent: datagrams on the Unix socket "VornakVnAgentMessage.sock" in the
// user's runtime folder (vn_runtime_folder), each the 4 bytes "VNAG" and a 4-byte little-endian command
// (AgentCommand). The launcher's agent-support module is the sender; until both sides share its one
// definition of the name, the magic and the encoding, the agent's reading of them is kept here alone.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Commands of the launcher.
enum AgentCommand : uint32_t
{
  AGENT_COMMAND_EXIT = 1,   // no target left: quit
  AGENT_COMMAND_RESCAN = 2, // targets changed: read them again
};

// File name of the agent's message socket in the runtime folder.
inline constexpr const char AGENT_MESSAGE_SOCKET_NAME[] = "VornakVnAgentMessage.sock";

// The command of one datagram; false for anything but exactly the magic and four more bytes.
bool agent_decode_message(const void *data, size_t size, uint32_t &command);

// The number under which the log names the launcher's message "VornakVnAgentMessage": fixed, in
// 0xC000..0xFFFF, made from the name.
unsigned agent_message_id();
