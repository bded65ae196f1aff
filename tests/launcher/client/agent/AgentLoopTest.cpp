// The agent's message loop fed from other threads (no window needed: messages for windows that do not
// exist are dropped, the quit ends the loop). Also run under ThreadSanitizer.
#include "agent/agentWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
TEST(AgentLoopTest, postsAndTheQuitFromOtherThreadsReachTheLoop)
{
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; t++)
    posters.emplace_back(
        [&, t]
        {
          while (!go.load()) std::this_thread::yield();
          for (int i = 0; i < 1000; i++)
            post_agent_message(AgentWindowHandle(1000 + t), 0x8004, uintptr_t(i), 0);
        });
  std::thread quitter(
      [&]
      {
        go.store(true);
        for (std::thread &p : posters) p.join();
        agent_post_quit(11);
      });
  EXPECT_EQ(agent_run_message_loop(nullptr), 11);
  quitter.join();
  // The next run needs a new quit.
  std::thread([] { agent_post_quit(12); }).join();
  EXPECT_EQ(agent_run_message_loop(nullptr), 12);
}
} // namespace
