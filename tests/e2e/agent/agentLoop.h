// The agent's message loop in the end-to-end tests, run for a while.
#pragma once

#include "agent/agentWindow.h"

#include <glib.h>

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
