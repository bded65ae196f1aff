#include "hovlan/agentSupport/agentMessage.h"

#include "tessor2/base/tsInstanceLock.h"

#include <cstring>

std::array<uint8_t, kAgentMessageSize> agent_message_encode(uint32_t command)
{
  std::array<uint8_t, kAgentMessageSize> bytes{};
  std::memcpy(bytes.data(), kAgentMessageMagic, sizeof(kAgentMessageMagic));
  for (int i = 0; i < 4; i++) bytes[4 + i] = uint8_t(command >> (8 * i));
  return bytes;
}

bool agent_message_decode(const void *data, size_t size, uint32_t &command)
{
  if (!data || size != kAgentMessageSize) return false;
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (std::memcmp(bytes, kAgentMessageMagic, sizeof(kAgentMessageMagic)) != 0) return false;
  command = 0;
  for (int i = 0; i < 4; i++) command |= uint32_t(bytes[4 + i]) << (8 * i);
  return true;
}

std::string agent_message_socket_path()
{
  const std::string folder = vn_runtime_folder();
  return folder.empty() ? std::string() : folder + "/" + kAgentMessageSocketName;
}
