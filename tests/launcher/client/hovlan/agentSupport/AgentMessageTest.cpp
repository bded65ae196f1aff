// The message protocol shared with the agent, and the message id of this process.
#include "hovlan/agentSupport/agentMessage.h"
#include "hovlan/agentSupport/internal/agentSupportHooks.h"
#include "hovlan/agentSupport/tsAgent.h"

#include "support/testProcess.h"
#include "support/tsLogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
TEST(AgentMessageTest, datagramIsMagicThenLittleEndianCommand)
{
  const auto bytes = agent_message_encode(0x01020304u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("VNAG\x04\x03\x02\x01", 8));
  const auto reload = agent_message_encode(AGENT_COMMAND_RELOAD);
  EXPECT_EQ(std::string(reload.begin(), reload.end()), std::string("VNAG\x02\0\0\0", 8));

  const struct
  {
    std::string bytes;
    bool ok;
    uint32_t command;
  } cases[] = {
      {std::string("VNAG\x01\0\0\0", 8), true, AGENT_COMMAND_QUIT},
      {std::string("VNAG\x03\0\0\0", 8), true, 3}, // unknown commands reach the agent, which ignores them
      {std::string("VNAG\xff\xff\xff\xff", 8), true, 0xFFFFFFFFu},
      {std::string("VNAG\x02\0\0", 7), false, 0},
      {std::string("VNAG\x02\0\0\0\0", 9), false, 0},
      {std::string("VNAX\x02\0\0\0", 8), false, 0},
      {std::string(), false, 0},
  };
  for (const auto &c : cases)
  {
    uint32_t command = 12345;
    EXPECT_EQ(agent_message_decode(c.bytes.data(), c.bytes.size(), command), c.ok) << c.bytes.size();
    if (c.ok)
    {
      EXPECT_EQ(command, c.command);
    }
  }
}

TEST(AgentMessageTest, messageIdIsFixedInTheRegisteredRange)
{
  static_assert(agent_message_id() >= 0xC000 && agent_message_id() <= 0xFFFF);
  agent_support_internal::forget_message_id();
  TsLogCapture log;
  EXPECT_EQ(tsAgentMessageId(), agent_message_id());
  EXPECT_EQ(tsAgentMessageId(), agent_message_id());
  char line[64];
  snprintf(line, sizeof(line), "Registered vnagent message 0x%08X", agent_message_id());
  EXPECT_EQ(log.calls(), std::vector<std::string>{line}); // logged on the first success only
}

TEST(AgentMessageTest, idIsZeroWhileNoSocketCanBeMadeAndTriedAgainLater)
{
  // In a child whose descriptor limit leaves no room for a socket.
  const int code = testRunInChild(
      []
      {
        agent_support_internal::forget_message_id();
        TsLogCapture log;
        // The lowest free descriptor number becomes the limit: every number below it is taken.
        const int lowest = open("/dev/null", O_RDONLY);
        close(lowest);
        rlimit saved;
        getrlimit(RLIMIT_NOFILE, &saved);
        const rlimit none{rlim_t(lowest), saved.rlim_max};
        setrlimit(RLIMIT_NOFILE, &none);
        const uint32_t failed = tsAgentMessageId();
        setrlimit(RLIMIT_NOFILE, &saved);
        if (failed != 0) return 1;
        if (!log.contains("Couldn't register vnagent message, error 4")) return 2;
        return tsAgentMessageId() == agent_message_id() ? 0 : 3;
      });
  EXPECT_EQ(code, 0);
}
} // namespace
