// The launcher's web-process extension: loaded by WebKit into each web process of the launcher's
// window, it connects to the host's channel (hovlan/pageHost/internal/pageWire.h), gives frames of
// the host's own pages the `view` object whose methods are the host's natives, keeps the functions
// the page hands over under ids the host can call, forwards console messages, and holds back links
// to local files that would open new windows (newWindowGuard.h).
//
// Everything here runs on the web process's main thread, the page script's thread.
#include "hovlan/pageHost/internal/pageWire.h"
#include "hovlan/pageHost/webExtension/newWindowGuard.h"

#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using namespace page_wire;

static_assert(WEBKIT_CONSOLE_MESSAGE_SOURCE_JAVASCRIPT == CONSOLE_SOURCE_JAVASCRIPT);
static_assert(WEBKIT_CONSOLE_MESSAGE_SOURCE_NETWORK == CONSOLE_SOURCE_NETWORK);
static_assert(WEBKIT_CONSOLE_MESSAGE_SOURCE_CONSOLE_API == CONSOLE_SOURCE_CONSOLE_API);
static_assert(WEBKIT_CONSOLE_MESSAGE_SOURCE_SECURITY == CONSOLE_SOURCE_SECURITY);
static_assert(WEBKIT_CONSOLE_MESSAGE_SOURCE_OTHER == CONSOLE_SOURCE_OTHER);
static_assert(WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO == CONSOLE_LEVEL_INFO);
static_assert(WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG == CONSOLE_LEVEL_LOG);
static_assert(WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING == CONSOLE_LEVEL_WARNING);
static_assert(WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR == CONSOLE_LEVEL_ERROR);
static_assert(WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG == CONSOLE_LEVEL_DEBUG);

// Makes `view` in a frame: every property is a function that calls the native of that name with
// the arguments given. The raw call function is reachable only through the proxy.
const char *const VIEW_SETUP = R"((function (call) {
  'use strict';
  const view = new Proxy(Object.freeze(Object.create(null)), {
    get(target, name) {
      if (typeof name !== 'string') return undefined;
      return function (...args) { return call(name, args); };
    }
  });
  Object.defineProperty(globalThis, 'view', { value: view, enumerable: false, configurable: false, writable: false });
}))";

struct Extension
{
  std::string address; // the host's
  GDBusConnection *bus = nullptr;
  guint wakeSubscription = 0;
  std::vector<std::string> allowedPrefixes;
  uint64_t generation = 0;
  uint64_t nextFunction = 1;
  std::unordered_map<uint64_t, JSCValue *> functions;
  std::unordered_map<JSCValue *, uint64_t> functionIds;
  // Page calls received and not run yet, each "(ytav)", oldest first.
  std::deque<GVariant *> pending;
};

Extension *extension()
{
  static Extension e;
  return &e;
}

void warn(const char *what, GError *err)
{
  // Once the host has ended, its page has nothing more to say.
  if (!g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CLOSED))
    fprintf(stderr, "vnpageext: %s: %s\n", what, err ? err->message : "failed");
  if (err) g_error_free(err);
}

GVariant *wire_undefined()
{
  return g_variant_new_byte(WIRE_UNDEFINED);
}

GVariant *wire_bytes(const char *data, size_t size)
{
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1);
}

std::string variant_bytes(GVariant *v)
{
  gsize n = 0;
  const void *data = g_variant_get_fixed_array(v, &n, 1);
  return std::string(static_cast<const char *>(data), n);
}

std::string js_string(JSCValue *v)
{
  GBytes *bytes = jsc_value_to_string_as_bytes(v);
  if (!bytes) return std::string();
  gsize n = 0;
  const void *data = g_bytes_get_data(bytes, &n);
  std::string s(static_cast<const char *>(data), n);
  g_bytes_unref(bytes);
  return s;
}

uint64_t keep_function(JSCValue *fn)
{
  Extension *e = extension();
  auto it = e->functionIds.find(fn);
  if (it != e->functionIds.end()) return it->second;
  uint64_t id = e->nextFunction++;
  e->functions[id] = JSC_VALUE(g_object_ref(fn));
  e->functionIds[fn] = id;
  return id;
}

void drop_function(uint64_t id)
{
  Extension *e = extension();
  auto it = e->functions.find(id);
  if (it == e->functions.end()) return;
  e->functionIds.erase(it->second);
  g_object_unref(it->second);
  e->functions.erase(it);
}

void drop_all_functions()
{
  Extension *e = extension();
  for (auto &[id, fn] : e->functions) g_object_unref(fn);
  e->functions.clear();
  e->functionIds.clear();
}

// A page value in its wire form, measured against the budget (pageWire.h): parts beyond a limit
// travel as undefined or are left out.
struct ToWire
{
  WireBudget &budget;

  // The items of a page array as "av", each with room containers inside its box.
  GVariant *items(JSCValue *array, int room)
  {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
    JSCValue *length = jsc_value_object_get_property(array, "length");
    int32_t n = jsc_value_to_int32(length);
    g_object_unref(length);
    for (int32_t i = 0; i < n && !budget.exhausted(); i++)
    {
      JSCValue *item = jsc_value_object_get_property_at_index(array, guint(i));
      if (GVariant *w = convert(item, room)) g_variant_builder_add(&b, "v", w);
      g_object_unref(item);
    }
    return g_variant_builder_end(&b);
  }

  // The value within room containers inside its box; null when not even an undefined in its place
  // fits the budget (the part is left out).
  GVariant *convert(JSCValue *v, int room)
  {
    const bool isString = jsc_value_is_string(v);
    const std::string text = isString ? js_string(v) : std::string();
    if (!budget.takeNode(text.size())) return isString && budget.takeNode(0) ? wire_undefined() : nullptr;
    if (jsc_value_is_undefined(v)) return wire_undefined();
    if (jsc_value_is_null(v)) return g_variant_new_byte(WIRE_NULL);
    if (jsc_value_is_boolean(v)) return g_variant_new_boolean(jsc_value_to_boolean(v));
    if (jsc_value_is_number(v))
    {
      // Whole numbers within 32 bits travel as integers (-0 keeps its sign as a float).
      double d = jsc_value_to_double(v);
      if (std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0 &&
          !(d == 0 && std::signbit(d)))
        return g_variant_new_int32(int32_t(d));
      return g_variant_new_double(d);
    }
    if (isString)
      return budget.fits(room, STRING_CONTAINERS) ? wire_bytes(text.data(), text.size()) : wire_undefined();
    if (jsc_value_is_function(v)) return g_variant_new_uint64(keep_function(v));
    if (jsc_value_is_array(v))
      return budget.fits(room, ARRAY_CONTAINERS) ? items(v, room - ARRAY_CONTAINERS) : wire_undefined();
    if (jsc_value_is_object(v))
    {
      if (!budget.fits(room, MAP_CONTAINERS)) return wire_undefined();
      // Keys in the page's own order: integer-like keys come first, ascending, then the others in
      // the order they were added.
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ayv)"));
      gchar **names = jsc_value_object_enumerate_properties(v);
      for (gchar **name = names; name && *name && !budget.exhausted(); name++)
      {
        const size_t keyBytes = strlen(*name);
        if (!budget.takeBytes(keyBytes)) continue;
        JSCValue *item = jsc_value_object_get_property(v, *name);
        if (GVariant *w = convert(item, room - MAP_CONTAINERS))
          g_variant_builder_add(&b, "(@ayv)", wire_bytes(*name, keyBytes), w);
        g_object_unref(item);
      }
      g_strfreev(names);
      return g_variant_builder_end(&b);
    }
    return wire_undefined();
  }
};

// A wire value as a page value of the context.
struct FromWire
{
  JSCContext *context;
  size_t nodes = 0;

  // GDBus has already refused anything nested deeper than a message may be.
  JSCValue *convert(GVariant *v)
  {
    // A value travels boxed once; a box holding a box is no value of ours.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT))
    {
      GVariant *inner = g_variant_get_variant(v);
      JSCValue *r = g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT) ? jsc_value_new_undefined(context)
                                                                        : convert(inner);
      g_variant_unref(inner);
      return r;
    }
    if (++nodes > MAX_NODES) return jsc_value_new_undefined(context);
    std::string t = g_variant_get_type_string(v);
    if (t == "y")
      return g_variant_get_byte(v) == WIRE_NULL ? jsc_value_new_null(context)
                                                : jsc_value_new_undefined(context);
    if (t == "b") return jsc_value_new_boolean(context, g_variant_get_boolean(v));
    if (t == "i") return jsc_value_new_number(context, g_variant_get_int32(v));
    if (t == "d") return jsc_value_new_number(context, g_variant_get_double(v));
    if (t == "ay")
    {
      gsize n = 0;
      const void *data = g_variant_get_fixed_array(v, &n, 1);
      GBytes *bytes = g_bytes_new(data, n);
      JSCValue *s = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      return s;
    }
    if (t == "t")
    {
      Extension *e = extension();
      auto it = e->functions.find(g_variant_get_uint64(v));
      if (it != e->functions.end() && jsc_value_get_context(it->second) == context)
        return JSC_VALUE(g_object_ref(it->second));
      return jsc_value_new_undefined(context);
    }
    if (t == "av")
    {
      JSCValue *array = jsc_value_new_array(context, G_TYPE_NONE);
      gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; i++)
      {
        GVariant *item = g_variant_get_child_value(v, i);
        JSCValue *value = convert(item);
        jsc_value_object_set_property_at_index(array, guint(i), value);
        g_object_unref(value);
        g_variant_unref(item);
      }
      return array;
    }
    if (t == "a(ayv)")
    {
      JSCValue *object = jsc_value_new_object(context, nullptr, nullptr);
      gsize n = g_variant_n_children(v);
      for (gsize i = 0; i < n; i++)
      {
        GVariant *key = nullptr;
        GVariant *item = nullptr;
        g_variant_get_child(v, i, "(@ayv)", &key, &item);
        JSCValue *value = convert(item);
        jsc_value_object_set_property(object, variant_bytes(key).c_str(), value);
        g_object_unref(value);
        g_variant_unref(key);
        g_variant_unref(item);
      }
      return object;
    }
    return jsc_value_new_undefined(context);
  }
};

void send_console(unsigned source, unsigned level, const std::string &text)
{
  Extension *e = extension();
  if (!e->bus) return;
  g_dbus_connection_call(e->bus, nullptr, WIRE_PATH, WIRE_INTERFACE, "Console",
                         g_variant_new("(uu@ay)", source, level, wire_bytes(text.data(), text.size())),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

// An exception the page's function threw while the host called it goes to the debug output.
void report_exception(JSCContext *context)
{
  JSCException *exception = jsc_context_get_exception(context);
  if (!exception) return;
  gchar *report = jsc_exception_report(exception);
  send_console(CONSOLE_SOURCE_JAVASCRIPT, CONSOLE_LEVEL_ERROR, report ? report : "exception");
  g_free(report);
  jsc_context_clear_exception(context);
}

void run_page_call(GVariant *call)
{
  guint8 kind = 0;
  guint64 id = 0;
  GVariant *args = nullptr;
  g_variant_get(call, "(yt@av)", &kind, &id, &args);
  Extension *e = extension();
  auto it = e->functions.find(id);
  if (kind == CALL_RELEASE)
    drop_function(id);
  else if (it != e->functions.end())
  {
    JSCValue *fn = JSC_VALUE(g_object_ref(it->second));
    JSCContext *context = jsc_value_get_context(fn);
    FromWire from{context};
    std::vector<JSCValue *> argv;
    gsize n = g_variant_n_children(args);
    for (gsize i = 0; i < n; i++)
    {
      GVariant *a = g_variant_get_child_value(args, i);
      argv.push_back(from.convert(a));
      g_variant_unref(a);
    }
    JSCValue *result = jsc_value_function_callv(fn, guint(argv.size()), argv.data());
    if (result) g_object_unref(result);
    for (JSCValue *a : argv) g_object_unref(a);
    report_exception(context);
    g_object_unref(fn);
  }
  g_variant_unref(args);
}

// Takes the calls of a batch "a(ytav)" and runs every waiting call in order. A call that makes a
// native call runs the calls that came with its reply from inside it: the queue is shared, so they
// still run after the ones received before them.
void run_page_calls(GVariant *batch)
{
  Extension *e = extension();
  if (batch)
  {
    gsize n = g_variant_n_children(batch);
    for (gsize i = 0; i < n; i++) e->pending.push_back(g_variant_get_child_value(batch, i));
  }
  while (!e->pending.empty())
  {
    GVariant *call = e->pending.front();
    e->pending.pop_front();
    run_page_call(call);
    g_variant_unref(call);
  }
}

// Fetches the page calls waiting in the host and runs them, until none is left.
void fetch_page_calls()
{
  Extension *e = extension();
  gboolean more = TRUE;
  while (more && e->bus)
  {
    GError *err = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(e->bus, nullptr, WIRE_PATH, WIRE_INTERFACE, "Fetch",
                                                  nullptr, G_VARIANT_TYPE("(a(ytav)b)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &err);
    if (!reply)
    {
      warn("fetch", err);
      return;
    }
    GVariant *calls = nullptr;
    g_variant_get(reply, "(@a(ytav)b)", &calls, &more);
    run_page_calls(calls);
    g_variant_unref(calls);
    g_variant_unref(reply);
  }
}

// view.<name>(args...): the native call, synchronous.
JSCValue *native_call(GPtrArray *args, gpointer)
{
  JSCContext *context = jsc_context_get_current();
  Extension *e = extension();
  if (!e->bus || args->len != 2) return jsc_value_new_undefined(context);
  JSCValue *name = JSC_VALUE(g_ptr_array_index(args, 0));
  JSCValue *list = JSC_VALUE(g_ptr_array_index(args, 1));
  std::string nameText = js_string(name);
  // The arguments are measured together: they travel in one message.
  WireBudget budget;
  GVariant *wireArgs = ToWire{budget}.items(list, CALL_ARG_ROOM);
  if (budget.cut())
    send_console(CONSOLE_SOURCE_OTHER, CONSOLE_LEVEL_WARNING,
                 "The arguments of view." + nameText + "() were cut to what the page channel carries (" +
                     budget.reason() + ")");
  GError *err = nullptr;
  // The host never waits for the page while it serves a call, so no time limit is needed.
  GVariant *reply = g_dbus_connection_call_sync(
      e->bus, nullptr, WIRE_PATH, WIRE_INTERFACE, "Call",
      g_variant_new("(t@ay@av)", guint64(e->generation), wire_bytes(nameText.data(), nameText.size()),
                    wireArgs),
      G_VARIANT_TYPE("(va(ytav)b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &err);
  if (!reply)
  {
    warn("native call", err);
    return jsc_value_new_undefined(context);
  }
  GVariant *result = nullptr;
  GVariant *calls = nullptr;
  gboolean more = FALSE;
  g_variant_get(reply, "(@v@a(ytav)b)", &result, &calls, &more);
  // The result first: a page call run below may release a function the result names.
  JSCValue *value = FromWire{context}.convert(result);
  run_page_calls(calls);
  g_variant_unref(result);
  g_variant_unref(calls);
  g_variant_unref(reply);
  // Calls that did not fit in the reply still run before the native call returns.
  if (more) fetch_page_calls();
  return value;
}

void on_wake(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
             gpointer)
{
  fetch_page_calls();
}

// Opens the channel to the host, again when the earlier connection has closed: a page that lost
// it is loaded anew by the host, and its new document starts on a new connection.
void connect_host()
{
  Extension *e = extension();
  if (e->bus && !g_dbus_connection_is_closed(e->bus)) return;
  if (e->bus)
  {
    g_dbus_connection_signal_unsubscribe(e->bus, e->wakeSubscription);
    g_object_unref(e->bus);
    e->bus = nullptr;
  }
  GError *err = nullptr;
  e->bus = g_dbus_connection_new_for_address_sync(
      e->address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &err);
  if (!e->bus)
  {
    warn("connect to the host", err);
    return;
  }
  e->wakeSubscription =
      g_dbus_connection_signal_subscribe(e->bus, nullptr, WIRE_INTERFACE, "Wake", WIRE_PATH, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_wake, nullptr, nullptr);
}

void send_refused(const char *address)
{
  Extension *e = extension();
  if (!e->bus || !address) return;
  g_dbus_connection_call(e->bus, nullptr, WIRE_PATH, WIRE_INTERFACE, "Refused",
                         g_variant_new("(@ay)", wire_bytes(address, strlen(address))), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

bool allowed(const char *uri)
{
  if (!uri) return false;
  std::string u = uri;
  for (const std::string &prefix : extension()->allowedPrefixes)
    if (u.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void start_page(WebKitWebPage *page)
{
  Extension *e = extension();
  // The functions of the earlier document, and calls still meant for them, are gone.
  drop_all_functions();
  for (GVariant *c : e->pending) g_variant_unref(c);
  e->pending.clear();
  connect_host();
  if (!e->bus) return;
  GError *err = nullptr;
  GVariant *reply = g_dbus_connection_call_sync(e->bus, nullptr, WIRE_PATH, WIRE_INTERFACE, "PageStarted",
                                                g_variant_new("(t)", guint64(webkit_web_page_get_id(page))),
                                                G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                G_MAXINT, nullptr, &err);
  if (!reply)
  {
    warn("page start", err);
    return;
  }
  guint64 generation = 0;
  g_variant_get(reply, "(t)", &generation);
  e->generation = generation;
  g_variant_unref(reply);
}

void install_view(WebKitFrame *frame, WebKitScriptWorld *world)
{
  JSCContext *context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue *call = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(native_call), nullptr,
                                                   nullptr, JSC_TYPE_VALUE);
  JSCValue *setup = jsc_context_evaluate(context, VIEW_SETUP, -1);
  JSCValue *done = jsc_value_function_call(setup, JSC_TYPE_VALUE, call, G_TYPE_NONE);
  report_exception(context);
  if (done) g_object_unref(done);
  g_object_unref(setup);
  g_object_unref(call);
  g_object_unref(context);
}

void on_window_object_cleared(WebKitScriptWorld *world, WebKitWebPage *page, WebKitFrame *frame, gpointer)
{
  if (webkit_frame_is_main_frame(frame)) start_page(page);
  JSCContext *context = webkit_frame_get_js_context_for_script_world(frame, world);
  install_new_window_guard(context, send_refused);
  report_exception(context);
  g_object_unref(context);
  // Only the host's own pages get the natives: a frame of its own inside one of its own pages.
  if (allowed(webkit_frame_get_uri(frame)) &&
      (webkit_frame_is_main_frame(frame) || allowed(webkit_web_page_get_uri(page))))
    install_view(frame, world);
}

void on_console_message(WebKitWebPage *, WebKitConsoleMessage *message, gpointer)
{
  const char *text = webkit_console_message_get_text(message);
  send_console(unsigned(webkit_console_message_get_source(message)),
               unsigned(webkit_console_message_get_level(message)), text ? text : "");
}

void on_page_created(WebKitWebExtension *, WebKitWebPage *page, gpointer)
{
  g_signal_connect(page, "console-message-sent", G_CALLBACK(on_console_message), nullptr);
}
} // namespace

extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension *webExtension, const GVariant *userData)
{
  Extension *e = extension();
  GVariant *data = const_cast<GVariant *>(userData);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(INIT_DATA_TYPE)))
  {
    fprintf(stderr, "vnpageext: no channel address given\n");
    return;
  }
  const gchar *address = nullptr;
  GVariantIter *prefixes = nullptr;
  g_variant_get(data, "(&sas)", &address, &prefixes);
  const gchar *prefix;
  while (g_variant_iter_loop(prefixes, "&s", &prefix)) e->allowedPrefixes.push_back(prefix);
  g_variant_iter_free(prefixes);

  e->address = address;
  connect_host();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(webExtension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
