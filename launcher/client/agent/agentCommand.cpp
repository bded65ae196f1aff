/*
 * Accepts the launcher's 8-byte datagrams and reads their command, and hashes the message name
 * into a stable number for the log.
 */
#include "agent/agentCommand.h"

#include <string.h>

namespace
{
const char MAGIC[4] = {'V', 'N', 'A', 'G'};
const char MESSAGE_NAME[] = "VornakVnAgentMessage";
} // namespace

bool agent_decode_message(const void *data, size_t size, uint32_t &command)
{
  const auto *b = static_cast<const unsigned char *>(data);
  if (!b || size != 8 || memcmp(b, MAGIC, 4) != 0) return false;
  // Bytes 2, 0, 0, 0 give 2; building the value by shifts keeps it independent of the host's byte
  // order and the buffer's alignment.
  command = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
  return true;
}

unsigned agent_message_id()
{
  unsigned h = 5381;
  for (const char *p = MESSAGE_NAME; *p; p++) h = h * 33 + (unsigned char)*p;
  return 0xC000 + h % 0x4000;
}
