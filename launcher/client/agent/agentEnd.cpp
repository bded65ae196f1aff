#include "agent/agentEnd.h"
#include "agent/agentApp.h"
#include "agent/agentInstance.h"
#include "agent/agentMetric.h"

#include "engine2/kernel/debug.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <unistd.h>

namespace
{
struct EndSignal
{
  int number;
  const char *name;
  guint source;
};
EndSignal end_signals[] = {{SIGTERM, "SIGTERM", 0}, {SIGHUP, "SIGHUP", 0}};

gboolean on_end_signal(gpointer data)
{
  const auto *signal = static_cast<const EndSignal *>(data);
  logdbg("Signal %d (%s) received: ending", signal->number, signal->name);
  if (agent_window())
    post_to_agent_window(AGENT_MSG_EXIT, 0, 0);
  else
    agent_post_quit(0);
  return G_SOURCE_CONTINUE;
}

// Xlib's handler for a connection that broke: it must not return (Xlib would end the process with 1),
// and GTK cannot be used any more, so the agent ends here, without its windows' teardown.
int on_display_lost(Display *display)
{
  logdbg("Lost the display %s: ending", display ? DisplayString(display) : "");
  agent_send_metric("exit");
  agent_release_single_instance();
  close_log_files();
  _exit(0);
}
} // namespace

void agent_watch_end_signals()
{
  for (EndSignal &signal : end_signals)
    if (!signal.source) signal.source = g_unix_signal_add(signal.number, on_end_signal, &signal);
}

void agent_unwatch_end_signals()
{
  for (EndSignal &signal : end_signals)
    if (signal.source)
    {
      g_source_remove(signal.source);
      signal.source = 0;
    }
}

void agent_watch_display_loss()
{
  // Set after GTK opened the display: opening it installs GTK's own handler, which ends with 1.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
}
