// The agent's windows and its message loop on the GLib main loop of the UI thread.
//
// AgentWindow is the base of the hidden agent window and the settings window. Messages reach a window
// through the loop: post_agent_message queues one from any thread and wakes the loop, which hands it to
// the window on the UI thread; send_agent_message calls the window at once (UI thread only). Timers are
// GLib time-outs on the UI thread. WM_CLOSE destroys a window; a window's onDestroy may end the loop
// with agent_post_quit.
//
//   class MyWindow : public AgentWindow { void onUserMessage(unsigned msg, uintptr_t w, intptr_t l) override;
//   }; MyWindow win; if (!win.create(nullptr)) return 1;             // no display
//   post_agent_message(win.handle(), 0x8004, 0, 0);
//   int code = agent_run_message_loop(nullptr);     // until agent_post_quit
#pragma once

#include <stdint.h>

#include <map>

typedef struct _GtkWidget GtkWidget;

// Message numbers, as the window protocol numbers them.
enum : unsigned
{
  AGENT_WM_DESTROY = 0x0002,
  AGENT_WM_CLOSE = 0x0010,
  AGENT_WM_NOTIFY = 0x004E,
  AGENT_WM_KEYDOWN = 0x0100,
  AGENT_WM_COMMAND = 0x0111,
  AGENT_WM_TIMER = 0x0113,
  AGENT_WM_USER_FIRST = 0x8000, // every number from here on goes to onUserMessage
};

// A window's identity for messages: non-zero while the window exists, never reused in the process.
using AgentWindowHandle = uint64_t;

class AgentWindow
{
public:
  AgentWindow() = default;
  // Destroys the window when it still exists (the derived part is gone by then: its onDestroy is not
  // called, so derived windows destroy themselves first).
  virtual ~AgentWindow();
  AgentWindow(const AgentWindow &) = delete;
  AgentWindow &operator=(const AgentWindow &) = delete;

  // Window style bits of the derived window (default 0), for the window to read when it shows itself.
  virtual unsigned getStyle() { return 0; }
  virtual unsigned getExStyle() { return 0; }
  // Called at the end of create(); false makes creation fail (the window is destroyed again).
  virtual bool onCreate() { return true; }
  // Called while the window is destroyed, before its handle is cleared.
  virtual void onDestroy() {}
  // Every message numbered AGENT_WM_USER_FIRST or above.
  virtual void onUserMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {}
  // A timer of setTimer fired.
  virtual void onTimer(unsigned timerId) {}
  // AGENT_WM_COMMAND: (notification code, control id, control) from the high and low 16 bits of wParam
  // and lParam.
  virtual void onCommand(unsigned code, unsigned id, intptr_t control) {}
  // AGENT_WM_NOTIFY with the notification record of lParam.
  virtual void onNotify(const void *notification) {}
  // AGENT_WM_KEYDOWN (key, flags).
  virtual void onKeyDown(uintptr_t key, intptr_t flags) {}

  // Makes the window (a hidden GTK top-level window, named "VornakVnAgentWindow", over the parent when
  // one is given) on the UI thread and calls onCreate. True at once when the window exists. False
  // without a display, when GTK runs on another thread, or when onCreate refuses.
  bool create(AgentWindow *parent);
  // Runs onDestroy, destroys the GTK window and clears the handle; nothing when there is no window.
  void destroy();

  AgentWindowHandle handle() const { return handle_; }
  // The GTK window (null while there is none), for derived windows that show content.
  GtkWidget *widget() const { return widget_; }

  // Starts or restarts timer timerId: onTimer every ms milliseconds until killTimer or destroy. False
  // without a window.
  bool setTimer(unsigned timerId, unsigned ms);
  void killTimer(unsigned timerId);

  // Hands one message to the window as the loop does (WM_CLOSE destroys it). UI thread.
  intptr_t dispatch(unsigned msg, uintptr_t wParam, intptr_t lParam);

private:
  static void onWidgetDestroyed(GtkWidget *widget, void *self);

  AgentWindowHandle handle_ = 0;
  GtkWidget *widget_ = nullptr;
  std::map<unsigned, unsigned> timers_; // timer id -> GLib source id
};

// Queues the message for the window and wakes the loop; the loop hands it over on the UI thread. A
// message for a window that does not exist (yet or any more) is dropped there. Any thread.
void post_agent_message(AgentWindowHandle window, unsigned msg, uintptr_t wParam, intptr_t lParam);
// Hands the message to the window at once and returns its result; 0 for a window that does not exist.
// UI thread only (elsewhere nothing is sent and 0 returned, logged).
intptr_t send_agent_message(AgentWindowHandle window, unsigned msg, uintptr_t wParam, intptr_t lParam);

// The agent window that post_to_agent_window and send_to_agent_window address (0: none). Any thread.
void set_agent_window(AgentWindowHandle window);
AgentWindowHandle agent_window();
// post_agent_message and send_agent_message to the agent window.
void post_to_agent_window(unsigned msg, uintptr_t wParam, intptr_t lParam);
intptr_t send_to_agent_window(unsigned msg, uintptr_t wParam, intptr_t lParam);

// Ends agent_run_message_loop with the code (also when it has not started yet: it then returns at once).
// Any thread.
void agent_post_quit(int code);

// Runs the UI thread's loop until agent_post_quit; returns its code. Each queued message is handed to
// its window in order, also while a handler waits in a nested loop (a message box): a window's handler
// may thus be entered again before it returns. `watch`, when given, is called on the UI thread whenever descriptor watchFd is
// readable (watchFd -1: none).
struct AgentLoopWatch
{
  int fd = -1;
  void (*onReadable)(void *context) = nullptr;
  void *context = nullptr;
};
int agent_run_message_loop(const AgentLoopWatch *watch);
