/*
 * Serves the page's web process over a private D-Bus socket and carries calls both ways.
 * PageStarted makes its connection the current one and raises the generation; a Call runs a native
 * only from that connection and with that generation. Calls of page functions go from queue_,
 * which any thread may fill, through drain() into outbox_, and leave in the reply to a Call or
 * Fetch. When calls wait and no native is running, a Wake signal tells the page's side to fetch
 * them. Apart from the queue, the state is used without a lock, so the callbacks must stay on the
 * thread of the main loop.
 */
#include "hovlan/pageHost/internal/PageChannel.h"

#include "hovlan/pageHost/internal/pageWire.h"
#include "hovlan/pageHost/internal/wireValue.h"

#include "engine2/kernel/debug.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <unistd.h>

namespace
{
// Names and texts travel as bytes (ay) because a D-Bus string must be valid UTF-8 without NUL
// bytes. A page call (ytav) is its kind, the function's id and the arguments.
const char *const WIRE_XML = R"(<node>
  <interface name='net.vornak.PageHost'>
    <method name='PageStarted'>
      <arg type='t' name='pageId' direction='in'/>
      <arg type='t' name='generation' direction='out'/>
    </method>
    <method name='Call'>
      <arg type='t' name='generation' direction='in'/>
      <arg type='ay' name='name' direction='in'/>
      <arg type='av' name='args' direction='in'/>
      <arg type='v' name='result' direction='out'/>
      <arg type='a(ytav)' name='pageCalls' direction='out'/>
      <arg type='b' name='more' direction='out'/>
    </method>
    <method name='Fetch'>
      <arg type='a(ytav)' name='pageCalls' direction='out'/>
      <arg type='b' name='more' direction='out'/>
    </method>
    <method name='Console'>
      <arg type='u' name='source' direction='in'/>
      <arg type='u' name='level' direction='in'/>
      <arg type='ay' name='text' direction='in'/>
    </method>
    <method name='Refused'>
      <arg type='ay' name='address' direction='in'/>
    </method>
    <signal name='Wake'/>
  </interface>
</node>)";

// Parsed at the first use and kept for the life of the process, as registrations on later
// connections use the same interface description.
GDBusNodeInfo *wire_node()
{
  static GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(WIRE_XML, nullptr);
  return node;
}
} // namespace

PageChannel::PageChannel(Handlers handlers) : handlers_(std::move(handlers)) {}

// The callbacks get the raw pointer of the new object, which stays valid when the unique_ptr is
// moved to the caller. On failure the destructor releases what was made so far, so each member it
// frees is tested there first.
std::unique_ptr<PageChannel> PageChannel::create(Handlers handlers, const std::string &folder,
                                                 std::string *error)
{
  std::unique_ptr<PageChannel> self(new PageChannel(std::move(handlers)));
  GError *err = nullptr;
  self->socketPath_ = folder + "/channel";
  gchar *escaped = g_dbus_address_escape_value(self->socketPath_.c_str());
  self->address_ = std::string("unix:path=") + escaped;
  g_free(escaped);

  self->observer_ = g_dbus_auth_observer_new();
  g_signal_connect(self->observer_, "authorize-authenticated-peer", G_CALLBACK(onAuthorize), self.get());
  g_signal_connect(self->observer_, "allow-mechanism", G_CALLBACK(onAllowMechanism), self.get());
  gchar *guid = g_dbus_generate_guid();
  self->server_ = g_dbus_server_new_sync(self->address_.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid,
                                         self->observer_, nullptr, &err);
  g_free(guid);
  if (!self->server_)
  {
    if (error) *error = std::string("Couldn't listen for the page's process: ") + err->message;
    g_error_free(err);
    return nullptr;
  }
  g_signal_connect(self->server_, "new-connection", G_CALLBACK(onNewConnection), self.get());
  // Started only after "new-connection" has its handler, so no early connection goes unserved.
  g_dbus_server_start(self->server_);
  self->queueSource_ = g_unix_fd_add(self->queue_.readyFd(), G_IO_IN, onQueueReady, self.get());
  return self;
}

PageChannel::~PageChannel()
{
  // The sources and handlers hold a plain pointer to this object, so each must be gone before the
  // members are.
  if (queueSource_) g_source_remove(queueSource_);
  for (const Connection &c : connections_)
  {
    // Disconnects "closed" first: onClosed() run by the close below would erase from the list this
    // loop walks and release the connection a second time.
    drop(c);
    g_dbus_connection_close_sync(c.connection, nullptr, nullptr);
    g_object_unref(c.connection);
  }
  if (server_)
  {
    g_signal_handlers_disconnect_by_data(server_, this);
    g_dbus_server_stop(server_);
    g_object_unref(server_);
  }
  if (observer_)
  {
    g_signal_handlers_disconnect_by_data(observer_, this);
    g_object_unref(observer_);
  }
  if (!socketPath_.empty()) g_unlink(socketPath_.c_str());
}

// Returns a floating variant with the address to connect to and the allowed prefixes;
// g_variant_new() consumes the builder, so it needs no clearing.
GVariant *PageChannel::extensionData(const std::vector<std::string> &allowedPrefixes) const
{
  GVariantBuilder prefixes;
  g_variant_builder_init(&prefixes, G_VARIANT_TYPE("as"));
  for (const std::string &p : allowedPrefixes) g_variant_builder_add(&prefixes, "s", p.c_str());
  return g_variant_new("(sas)", address_.c_str(), &prefixes);
}

// Leaves the generation as it is: with no current connection, drain() discards whatever still
// arrives, until the next PageStarted raises the number.
void PageChannel::pageGone()
{
  current_ = nullptr;
  outbox_.clear();
  wakeSent_ = false;
}

// EXTERNAL identifies the peer by the credentials the system reports for the socket, which
// onAuthorize() then compares; the other mechanisms are turned down.
gboolean PageChannel::onAllowMechanism(GDBusAuthObserver *, const gchar *mechanism, gpointer)
{
  return g_strcmp0(mechanism, "EXTERNAL") == 0;
}

gboolean PageChannel::onAuthorize(GDBusAuthObserver *, GIOStream *, GCredentials *credentials, gpointer)
{
  // Only processes of this user: the page's web processes.
  if (!credentials) return FALSE;
  GError *err = nullptr;
  // A failure is told by err, not by the returned number, so err is tested before the uid is
  // compared.
  uid_t uid = g_credentials_get_unix_user(credentials, &err);
  if (err)
  {
    g_error_free(err);
    return FALSE;
  }
  return uid == getuid();
}

// Several connections may be open at once; a new one is served right away but becomes current only
// with its PageStarted. TRUE claims the connection.
gboolean PageChannel::onNewConnection(GDBusServer *, GDBusConnection *connection, gpointer data)
{
  auto *self = static_cast<PageChannel *>(data);
  static const GDBusInterfaceVTable vtable = {onMethodCall, nullptr, nullptr, {}};
  GError *err = nullptr;
  guint registration = g_dbus_connection_register_object(
      connection, page_wire::WIRE_PATH, wire_node()->interfaces[0], &vtable, self, nullptr, &err);
  if (!registration)
  {
    logerr("Couldn't serve the page's process: %s", err->message);
    g_error_free(err);
    return FALSE;
  }
  // This reference is owned by the list entry: onClosed() or the destructor gives it back,
  // whichever comes first.
  g_object_ref(connection);
  self->connections_.push_back(Connection{connection, registration});
  g_signal_connect(connection, "closed", G_CALLBACK(onClosed), self);
  return TRUE;
}

void PageChannel::onClosed(GDBusConnection *connection, gboolean, GError *error, gpointer data)
{
  auto *self = static_cast<PageChannel *>(data);
  // Noted before pageGone() clears current_, since the lost handler is told at the end and only
  // for the current connection.
  const bool current = self->current_ == connection;
  if (current) self->pageGone();
  for (auto it = self->connections_.begin(); it != self->connections_.end(); ++it)
    if (it->connection == connection)
    {
      self->drop(*it);
      self->connections_.erase(it);
      g_object_unref(connection);
      break;
    }
  // The page can no longer reach its natives, nor its functions be called: a new document must come.
  if (current && self->handlers_.lost)
    self->handlers_.lost(error ? error->message : "the page's process left it");
}

// Undoes what onNewConnection() set up, except for the reference and the list entry, which stay
// with the caller.
void PageChannel::drop(const Connection &c)
{
  g_signal_handlers_disconnect_by_data(c.connection, this);
  g_dbus_connection_unregister_object(c.connection, c.registration);
}

void PageChannel::onMethodCall(GDBusConnection *connection, const gchar *, const gchar *, const gchar *,
                               const gchar *methodName, GVariant *parameters,
                               GDBusMethodInvocation *invocation, gpointer data)
{
  auto *self = static_cast<PageChannel *>(data);
  std::string method = methodName;
  if (method == "Call")
  {
    self->handleCall(connection, parameters, invocation);
  }
  else if (method == "PageStarted")
  {
    // A main frame has a new document: the functions of the earlier one name nothing any more.
    self->generation_++;
    // The connection that last started a page is the one served. If generation 4 becomes 5 here,
    // an older connection may stay open, but its Calls run nothing and its Fetches come back
    // empty, and calls still queued for generation 4 are discarded by drain().
    self->current_ = connection;
    self->outbox_.clear();
    self->wakeSent_ = false;
    if (self->handlers_.started) self->handlers_.started();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", guint64(self->generation_)));
  }
  else if (method == "Fetch")
  {
    self->drain();
    bool more = false;
    // Only the current connection may empty the outbox; another one would take calls meant for the
    // new page.
    GVariant *calls = connection == self->current_
                          ? self->takeOutbox(page_wire::MAX_BATCH_BYTES, &more)
                          : g_variant_new_array(G_VARIANT_TYPE("(ytav)"), nullptr, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ytav)b)", calls, gboolean(more)));
  }
  else if (method == "Console")
  {
    guint32 source = 0, level = 0;
    GVariant *text = nullptr;
    g_variant_get(parameters, "(uu@ay)", &source, &level, &text);
    std::string message = variant_bytes(text);
    g_variant_unref(text);
    // Answered before the handler runs, so the page's process does not wait for it; the text was
    // copied out beforehand.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->handlers_.console) self->handlers_.console(source, level, message);
  }
  else if (method == "Refused")
  {
    GVariant *address = nullptr;
    g_variant_get(parameters, "(@ay)", &address);
    std::string uri = variant_bytes(address);
    g_variant_unref(address);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->handlers_.refused) self->handlers_.refused(uri);
  }
  else
  {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               methodName);
  }
}

// Each path ends in exactly one reply, also when nothing runs: the page waits for it, and a
// refused call gets an undefined result.
void PageChannel::handleCall(GDBusConnection *connection, GVariant *parameters,
                             GDBusMethodInvocation *invocation)
{
  guint64 generation = 0;
  GVariant *name = nullptr;
  GVariant *args = nullptr;
  g_variant_get(parameters, "(t@ay@av)", &generation, &name, &args);
  ScriptValue result;
  const std::string nativeName = variant_bytes(name);
  // A call of an earlier page (or of a process that no longer shows it) runs nothing.
  if (connection == current_ && generation == generation_ && handlers_.call)
  {
    ScriptValue list = wire_to_script(args, generation_);
    // While this is set, wakeIfWaiting() stays quiet even if the handler runs a nested main loop,
    // because the reply below takes the waiting calls along.
    inCall_ = true;
    result = handlers_.call(nativeName, list.items());
    inCall_ = false;
  }
  g_variant_unref(name);
  g_variant_unref(args);
  page_wire::WireBudget budget;
  GVariant *wireResult = script_to_wire(result, generation_, page_wire::RESULT_ROOM, budget);
  if (budget.cut())
    logwarn("The result of view.%s() was cut to what the page channel carries (%s)", nativeName.c_str(),
            budget.reason().c_str());
  // Page calls made meanwhile, from any thread, go back with the reply and run before it returns.
  drain();
  // Compared again after the handler, as a nested loop in it may have closed this connection or
  // made another one current.
  bool more = false;
  GVariant *calls = connection == current_ ? takeOutbox(page_wire::MAX_BATCH_BYTES, &more)
                                           : g_variant_new_array(G_VARIANT_TYPE("(ytav)"), nullptr, 0);
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(v@a(ytav)b)", wireResult, calls, gboolean(more)));
}

// drain() clears the descriptor's readiness, so staying installed does not make this source fire
// again until a new call is pushed.
gboolean PageChannel::onQueueReady(gint, GIOCondition, gpointer data)
{
  auto *self = static_cast<PageChannel *>(data);
  self->drain();
  self->wakeIfWaiting();
  return G_SOURCE_CONTINUE;
}

// Moves the queued calls to the outbox in order, keeping those made for the current generation;
// with no page connected all are dropped.
void PageChannel::drain()
{
  for (PageCall &c : queue_.takeAll())
    if (current_ && c.function.generation == generation_) outbox_.push_back(std::move(c));
}

// Packs waiting calls from the front into a floating array, which the caller's g_variant_new()
// takes over, and removes the packed ones. more says that calls are left and another Fetch is
// needed.
GVariant *PageChannel::takeOutbox(size_t maxBytes, bool *more)
{
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE(page_wire::PAGE_CALLS_TYPE));
  size_t taken = 0;
  size_t bytes = 0;
  for (; taken < outbox_.size(); taken++)
  {
    const PageCall &c = outbox_[taken];
    // One budget for each call, shared by its arguments, so a large call does not cut into the
    // next one's allowance.
    page_wire::WireBudget budget;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    for (const ScriptValue &a : c.args)
      g_variant_builder_add(&args, "v",
                            script_to_wire(a, generation_, page_wire::PAGE_CALL_ARG_ROOM, budget));
    GVariant *callArgs = g_variant_builder_end(&args);
    // The first call always goes; the others while the batch has room (the rest wait for a fetch).
    if (taken > 0 && budget.bytes() > maxBytes - bytes)
    {
      // The built variant is still floating: sinking and then releasing it frees it. The call
      // itself stays in the outbox and is converted anew for a later batch.
      g_variant_unref(g_variant_ref_sink(callArgs));
      break;
    }
    bytes += budget.bytes();
    if (budget.cut())
      logwarn("A call of a page function was cut to what the page channel carries (%s)",
              budget.reason().c_str());
    guint8 kind = c.kind == PageCall::Kind::Release ? page_wire::CALL_RELEASE : page_wire::CALL_INVOKE;
    g_variant_builder_add(&b, "(yt@av)", kind, guint64(c.function.id), callArgs);
  }
  outbox_.erase(outbox_.begin(), outbox_.begin() + ptrdiff_t(taken));
  *more = !outbox_.empty();
  // The page has now collected, so calls arriving later may send a new Wake.
  wakeSent_ = false;
  return g_variant_builder_end(&b);
}

// Sends at most one Wake between two collections: three calls queued before the page fetches cause
// one signal, and one Fetch can bring all three. If sending fails, wakeSent_ stays false and the
// next queued call tries again.
void PageChannel::wakeIfWaiting()
{
  if (inCall_ || wakeSent_ || outbox_.empty() || !current_) return;
  GError *err = nullptr;
  if (g_dbus_connection_emit_signal(current_, nullptr, page_wire::WIRE_PATH, page_wire::WIRE_INTERFACE,
                                    "Wake", nullptr, &err))
    wakeSent_ = true;
  else
  {
    logerr("Couldn't signal the page: %s", err->message);
    g_error_free(err);
  }
}
