// The agent's message loop in the end-to-end tests, run for a while or until what a test waits for came.
#pragma once

#include "agent/agentWindow.h"

#include "support/testWait.h"

#include <glib.h>

#include <chrono>

// Runs the agent's loop (posted messages, GTK) for the time given, or until a quit posted earlier ends
// it (the agent window's destruction posts one), which it takes.
inline void run_agent_loop(unsigned ms)
{
  bool fired = false;
  const guint source = g_timeout_add(
      ms,
      [](gpointer flag) -> gboolean
      {
        *static_cast<bool *>(flag) = true;
        agent_post_quit(0);
        return G_SOURCE_REMOVE;
      },
      &fired);
  agent_run_message_loop(nullptr);
  if (!fired) g_source_remove(source);
}

// Runs the agent's loop until `done()` holds, for at most ms milliseconds; whether it came. For what the
// loop does after an action (a posted message handled, a window closed, new widgets laid out, a window
// placed), which a read right after the action may not see yet.
template <class Done> bool run_agent_loop_until(Done done, int ms = kTestWaitMs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done())
  {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    run_agent_loop(20);
  }
  return true;
}
