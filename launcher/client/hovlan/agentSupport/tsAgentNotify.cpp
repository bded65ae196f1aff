// Telling a running agent that the targets changed: one datagram to its socket.
#include "hovlan/agentSupport/tsAgent.h"

#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/internal/agentSupportHooks.h"
#include "hovlan/agentSupport/tsAgentPlaces.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsWinError.h"
#include "vnfs/uniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace
{
// The message id once a socket could be made; 0 before.
std::atomic<uint32_t> gMessageId{0};

// The program the messages are for, as the log lines name it.
constexpr char kAgentProgram[] = "vnagent";

vnfs::UniqueFd make_socket()
{
  return vnfs::UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

void broadcast(uint32_t command)
{
  if (tsAgentMessageId() == 0) return;
  const std::string path = agent_message_socket_path();
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const vnfs::UniqueFd fd = make_socket();
  if (!fd.valid()) return;
  const auto bytes = agent_message_encode(command);
  // Sent without waiting: an agent that does not read its queue must not hold the launcher up.
  if (::sendto(fd.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr *>(&address), sizeof(address)) >= 0)
    return;
  // No socket file or nobody bound to it: no agent runs, so there is nobody to tell.
  const int err = errno;
  if (err != ENOENT && err != ECONNREFUSED)
    tsLog("Couldn't send %s message %u to %s, error %d", kAgentProgram, unsigned(command), path.c_str(),
          tsWinErrorFromErrno(err));
}
} // namespace

uint32_t tsAgentMessageId()
{
  if (const uint32_t id = gMessageId.load()) return id;
  if (!make_socket().valid())
  {
    tsLog("Couldn't register %s message, error %d", kAgentProgram, tsLastWinError());
    return 0;
  }
  const uint32_t id = agent_message_id();
  // Two threads may get here at once: only the one that sets the id logs it.
  uint32_t expected = 0;
  if (gMessageId.compare_exchange_strong(expected, id))
    tsLog("Registered %s message 0x%08X", kAgentProgram, id);
  return id;
}

void agent_support_internal::forget_message_id()
{
  gMessageId = 0;
}

void tsAgentBroadcastReload()
{
  broadcast(AGENT_COMMAND_RELOAD);
}

bool tsAgentNotifyTargetsChanged()
{
  std::string targets;
  if (!tsAgentTargetsFolder(targets)) return false;
  if (!tsAgentListTargets(targets).empty())
  {
    broadcast(AGENT_COMMAND_RELOAD);
    return true;
  }
  broadcast(AGENT_COMMAND_QUIT);
  tsAgentRemoveAutorun();
  return true;
}
