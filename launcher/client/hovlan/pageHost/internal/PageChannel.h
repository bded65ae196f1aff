// PageChannel: the host's end of the channel to the page's web processes (pageWire.h), on the UI
// thread. It serves native calls to the handler it is given, tracks the page generation (a new main
// document starts a new one), and delivers page calls from the FIFO to the current page: with the
// reply of a native call the page waits in, else after a Wake signal.
#pragma once

#include "hovlan/pageHost/internal/PageCallQueue.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PageChannel
{
public:
  struct Handlers
  {
    // A native call of the current page; its result goes back to the page.
    std::function<ScriptValue(const std::string &name, const ScriptArgs &args)> call;
    // A console message of any frame (WebKit's source and level numbers).
    std::function<void(unsigned source, unsigned level, const std::string &text)> console;
    // The current page's connection closed (the reason given): its page can no longer reach the
    // host, and nothing reaches it until a new page starts.
    std::function<void(const std::string &reason)> lost;
    // The page held back a link or form that would have opened the address in a new window.
    std::function<void(const std::string &address)> refused;
    // A main frame of a web process has a new document and reaches the host: the extension is up in
    // that process. Called before the document's scripts run.
    std::function<void()> started;
  };

  // Listens on a socket in the folder (one only this user can enter) for connections of this user
  // only. Null, with the reason in error, when the socket cannot be made.
  static std::unique_ptr<PageChannel> create(Handlers handlers, const std::string &folder,
                                             std::string *error);
  ~PageChannel();
  PageChannel(const PageChannel &) = delete;
  PageChannel &operator=(const PageChannel &) = delete;

  // The extension's initialisation data: this channel's address and the URI prefixes of the frames
  // that get the natives (a floating reference).
  GVariant *extensionData(const std::vector<std::string> &allowedPrefixes) const;

  // The FIFO of page calls; any thread may push.
  PageCallQueue &queue() { return queue_; }

  // The page's process is gone: its calls are dropped until a new page starts.
  void pageGone();

  // The current page generation (0 before the first page).
  uint64_t generation() const { return generation_; }

private:
  explicit PageChannel(Handlers handlers);

  static gboolean onNewConnection(GDBusServer *server, GDBusConnection *connection, gpointer self);
  static gboolean onAuthorize(GDBusAuthObserver *observer, GIOStream *stream, GCredentials *credentials,
                              gpointer self);
  static gboolean onAllowMechanism(GDBusAuthObserver *observer, const gchar *mechanism, gpointer self);
  static void onClosed(GDBusConnection *connection, gboolean remotePeerVanished, GError *error,
                       gpointer self);
  static void onMethodCall(GDBusConnection *connection, const gchar *sender, const gchar *objectPath,
                           const gchar *interfaceName, const gchar *methodName, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self);
  static gboolean onQueueReady(gint fd, GIOCondition condition, gpointer self);

  void handleCall(GDBusConnection *connection, GVariant *parameters, GDBusMethodInvocation *invocation);
  // Moves the FIFO's calls into the outbox of the current page (dropping the others).
  void drain();
  // The outbox's oldest calls as "a(ytav)", as many as fit in maxBytes (at least one); more tells
  // whether any are left.
  GVariant *takeOutbox(size_t maxBytes, bool *more);
  void wakeIfWaiting();

  Handlers handlers_;
  PageCallQueue queue_;
  std::string socketPath_;
  std::string address_;
  GDBusServer *server_ = nullptr;
  GDBusAuthObserver *observer_ = nullptr;
  guint queueSource_ = 0;
  struct Connection
  {
    GDBusConnection *connection;
    guint registration; // of the host's object on it
  };
  // Ends serving the connection: no call of it is dispatched to this object afterwards.
  void drop(const Connection &c);

  std::vector<Connection> connections_;
  GDBusConnection *current_ = nullptr; // the connection of the current page's process
  uint64_t generation_ = 0;
  std::vector<PageCall> outbox_;
  bool inCall_ = false;
  bool wakeSent_ = false;
};
