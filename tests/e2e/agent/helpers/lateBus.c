// Preloaded into the agent by the tray tests: holds back the answer to the indicator library's first
// session-bus request by VN_LATE_BUS_MS milliseconds, as a loaded machine can. The library then learns
// of the panel's watcher before it has its own connection, which loses it the registration.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*BusGet)(GBusType, GCancellable *, GAsyncReadyCallback, gpointer);

typedef struct
{
  GAsyncReadyCallback callback;
  gpointer data;
  GObject *source;
  GAsyncResult *result;
} Held;

static gboolean answer(gpointer p)
{
  Held *held = p;
  held->callback(held->source, held->result, held->data);
  g_object_unref(held->result);
  g_free(held);
  return G_SOURCE_REMOVE;
}

static void hold(GObject *source, GAsyncResult *result, gpointer p)
{
  Held *held = p;
  held->source = source;
  held->result = g_object_ref(result);
  const char *ms = getenv("VN_LATE_BUS_MS");
  g_timeout_add(ms ? (guint)atoi(ms) : 1500, answer, held);
}

void g_bus_get(GBusType type, GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data)
{
  static BusGet real;
  static int held_once;
  if (!real) real = (BusGet)dlsym(RTLD_NEXT, "g_bus_get");
  Dl_info caller;
  if (!held_once && dladdr(__builtin_return_address(0), &caller) && caller.dli_fname &&
      strstr(caller.dli_fname, "appindicator"))
  {
    held_once = 1;
    Held *held = g_new0(Held, 1);
    held->callback = callback;
    held->data = data;
    real(type, cancellable, hold, held);
    return;
  }
  real(type, cancellable, callback, data);
}
