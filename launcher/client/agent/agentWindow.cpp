/*
 * Gives the UI thread's windows a message queue and timers on top of the GLib main loop. A post
 * from any thread puts a record in the queue under a lock and raises an eventfd; the loop sees the
 * descriptor readable, takes the records out one at a time and passes each to the window its
 * handle names. Windows are looked up by handle in a table without a lock, kept for the UI thread,
 * so a message or timer for a destroyed window finds nothing. A quit is a flag raised through the
 * same descriptor and acted on after the queue has been drained.
 */
#include "agent/agentWindow.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/guiThread.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <errno.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
// Only the numbers are kept, so whatever lParam points to must still live when the loop hands the
// message over.
struct Posted
{
  AgentWindowHandle window;
  unsigned msg;
  uintptr_t wParam;
  intptr_t lParam;
};

// The queue of posted messages and the eventfd that wakes the loop; shared by every thread.
std::mutex queue_lock;
std::deque<Posted> queue;
int wake_fd = -1;
std::atomic<bool> quit_posted{false};
std::atomic<int> quit_code{0};
std::atomic<AgentWindowHandle> published_window{0};
// Counts up from 1, so 0 stays free to mean no window and a late message cannot reach a newer
// window.
std::atomic<AgentWindowHandle> next_handle{1};

// UI thread only.
std::atomic<bool> ui_thread_known{false};
std::thread::id ui_thread;
GMainLoop *running_loop = nullptr;
// Filled by create and emptied on destruction; it has no lock, which is why other threads must
// post.
std::map<AgentWindowHandle, AgentWindow *> windows;

void note_ui_thread()
{
  if (!ui_thread_known.exchange(true)) ui_thread = std::this_thread::get_id();
}

bool on_ui_thread()
{
  return ui_thread_known.load() && ui_thread == std::this_thread::get_id();
}

// The wake-up descriptor, made on first use. Under queue_lock.
int wake_fd_locked()
{
  // Non-blocking, so a read after a nested loop has already taken the count returns instead of
  // hanging the loop.
  if (wake_fd < 0) wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return wake_fd;
}

void wake_loop()
{
  int fd;
  {
    std::lock_guard<std::mutex> lock(queue_lock);
    fd = wake_fd_locked();
  }
  uint64_t one = 1;
  if (fd >= 0)
    while (write(fd, &one, sizeof(one)) < 0 && errno == EINTR)
    {
    }
}

AgentWindow *find_window(AgentWindowHandle handle)
{
  auto it = windows.find(handle);
  return it != windows.end() ? it->second : nullptr;
}

gboolean on_wake(gint fd, GIOCondition, gpointer)
{
  uint64_t count;
  // One read takes the whole count: after three posts it returns 3 and resets the counter, and the
  // loop below empties the queue. A later post makes the descriptor readable again.
  while (read(fd, &count, sizeof(count)) < 0 && errno == EINTR)
  {
  }
  // One message at a time: a window may post or destroy windows while it handles one.
  for (;;)
  {
    Posted m;
    {
      std::lock_guard<std::mutex> lock(queue_lock);
      if (queue.empty()) break;
      m = queue.front();
      queue.pop_front();
    }
    // The lock is released by now, because a handler that posts takes queue_lock itself.
    if (AgentWindow *w = find_window(m.window)) w->dispatch(m.msg, m.wParam, m.lParam);
  }
  // The quit is taken once nothing is queued any more.
  if (quit_posted.load() && running_loop) g_main_loop_quit(running_loop);
  return G_SOURCE_CONTINUE;
}

// The descriptor is polled by level, so onReadable has to read what is there or it is called again
// straight away.
gboolean on_watch(gint, GIOCondition, gpointer data)
{
  auto *watch = static_cast<const AgentLoopWatch *>(data);
  watch->onReadable(watch->context);
  return G_SOURCE_CONTINUE;
}

// Holds the handle, not a pointer, so a tick can find out that the window has gone. The GLib
// source owns it and frees it through free_timer_ref.
struct TimerRef
{
  AgentWindowHandle window;
  unsigned id;
};

gboolean on_timer(gpointer data)
{
  auto *ref = static_cast<TimerRef *>(data);
  AgentWindow *w = find_window(ref->window);
  if (!w) return G_SOURCE_REMOVE;
  w->onTimer(ref->id);
  return G_SOURCE_CONTINUE;
}

void free_timer_ref(gpointer data)
{
  delete static_cast<TimerRef *>(data);
}

gboolean on_delete_event(GtkWidget *, GdkEvent *, gpointer self)
{
  // The close box: the window closes itself as for WM_CLOSE.
  static_cast<AgentWindow *>(self)->dispatch(AGENT_WM_CLOSE, 0, 0);
  // TRUE stops GTK's default handling, which would destroy the window itself.
  return TRUE;
}
} // namespace

AgentWindow::~AgentWindow()
{
  if (!widget_) return;
  // Disconnected first, or gtk_widget_destroy below would call onWidgetDestroyed on an object
  // already being destructed.
  g_signal_handlers_disconnect_by_data(widget_, this);
  for (const auto &t : timers_) g_source_remove(t.second);
  timers_.clear();
  windows.erase(handle_);
  gtk_widget_destroy(widget_);
}

bool AgentWindow::create(AgentWindow *parent)
{
  if (handle_) return true;
  if (os_gui_start_here() != GuiStart::Ready) return false;
  note_ui_thread();
  widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(widget_, "VornakVnAgentWindow");
  if (parent && parent->widget_)
    gtk_window_set_transient_for(GTK_WINDOW(widget_), GTK_WINDOW(parent->widget_));
  g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(widget_, "destroy", G_CALLBACK(&AgentWindow::onWidgetDestroyed), this);
  // Registered before onCreate runs, so that onCreate can already start timers and receive
  // messages. If it refuses, destroy() takes the normal path, onDestroy included.
  handle_ = next_handle.fetch_add(1);
  windows[handle_] = this;
  if (onCreate()) return true;
  destroy();
  return false;
}

void AgentWindow::destroy()
{
  // The "destroy" signal does the rest (onWidgetDestroyed).
  if (widget_) gtk_widget_destroy(widget_);
}

void AgentWindow::onWidgetDestroyed(GtkWidget *, void *data)
{
  auto *self = static_cast<AgentWindow *>(data);
  // Out of the table and without timers before onDestroy, so nothing more is delivered; handle_
  // and widget_ are cleared last, so onDestroy can still read them.
  windows.erase(self->handle_);
  for (const auto &t : self->timers_) g_source_remove(t.second);
  self->timers_.clear();
  self->onDestroy();
  self->handle_ = 0;
  self->widget_ = nullptr;
}

bool AgentWindow::setTimer(unsigned timerId, unsigned ms)
{
  if (!handle_) return false;
  // The old source must go first: once its id is overwritten in timers_, nothing could stop it.
  killTimer(timerId);
  timers_[timerId] =
      g_timeout_add_full(G_PRIORITY_DEFAULT, ms, on_timer, new TimerRef{handle_, timerId}, free_timer_ref);
  return true;
}

void AgentWindow::killTimer(unsigned timerId)
{
  auto it = timers_.find(timerId);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

intptr_t AgentWindow::dispatch(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  switch (msg)
  {
  case AGENT_WM_CLOSE:
    destroy();
    return 0;
  case AGENT_WM_TIMER:
    onTimer(unsigned(wParam));
    return 0;
  case AGENT_WM_COMMAND:
    // For example, wParam 0x00010005 gives code 1 and id 5.
    onCommand(unsigned(wParam >> 16) & 0xFFFF, unsigned(wParam) & 0xFFFF, lParam);
    return 0;
  case AGENT_WM_NOTIFY:
    onNotify(reinterpret_cast<const void *>(lParam));
    return 0;
  case AGENT_WM_KEYDOWN:
    onKeyDown(wParam, lParam);
    return 0;
  default:
    // Other numbers below 0x8000, such as AGENT_WM_DESTROY, are dropped.
    if (msg >= AGENT_WM_USER_FIRST) onUserMessage(msg, wParam, lParam);
    return 0;
  }
}

void post_agent_message(AgentWindowHandle window, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  {
    std::lock_guard<std::mutex> lock(queue_lock);
    queue.push_back(Posted{window, msg, wParam, lParam});
  }
  // Called after the block above has released queue_lock, since wake_loop locks it again.
  wake_loop();
}

intptr_t send_agent_message(AgentWindowHandle window, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  if (!on_ui_thread())
  {
    logdbg("Message 0x%X not sent: windows are called on the UI thread only", msg);
    return 0;
  }
  AgentWindow *w = find_window(window);
  return w ? w->dispatch(msg, wParam, lParam) : 0;
}

void set_agent_window(AgentWindowHandle window)
{
  published_window.store(window);
}

AgentWindowHandle agent_window()
{
  return published_window.load();
}

void post_to_agent_window(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  post_agent_message(agent_window(), msg, wParam, lParam);
}

intptr_t send_to_agent_window(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
  return send_agent_message(agent_window(), msg, wParam, lParam);
}

void agent_post_quit(int code)
{
  // The code is stored before the flag, so a loop that sees the flag also reads this code.
  quit_code.store(code);
  quit_posted.store(true);
  wake_loop();
}

int agent_run_message_loop(const AgentLoopWatch *watch)
{
  note_ui_thread();
  int fd;
  {
    std::lock_guard<std::mutex> lock(queue_lock);
    fd = wake_fd_locked();
  }
  // Messages are handed over while a window's handler waits in a box's loop too (the launcher's quit
  // or rescan, the tray's Exit): the source may run again inside its own dispatch.
  guint wakeSource = 0;
  if (fd >= 0)
  {
    GSource *source = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(source, G_SOURCE_FUNC(on_wake), nullptr, nullptr);
    g_source_set_can_recurse(source, TRUE);
    wakeSource = g_source_attach(source, nullptr);
    // The main context holds its own reference from the attach on, until g_source_remove.
    g_source_unref(source);
  }
  // The source keeps the caller's pointer, so the watch must live until this function returns.
  guint watchSource = watch && watch->fd >= 0 && watch->onReadable
                          ? g_unix_fd_add(watch->fd, G_IO_IN, on_watch, const_cast<AgentLoopWatch *>(watch))
                          : 0;
  if (!quit_posted.load())
  {
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    running_loop = loop;
    if (!quit_posted.load()) g_main_loop_run(loop);
    running_loop = nullptr;
    g_main_loop_unref(loop);
  }
  if (watchSource) g_source_remove(watchSource);
  if (wakeSource) g_source_remove(wakeSource);
  // Cleared so that the loop can be run again later.
  quit_posted.store(false);
  return quit_code.load();
}
