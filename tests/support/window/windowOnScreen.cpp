/*
 * Polls the X server for a window's map state, then waits for a draw signal, keeping its progress
 * as two marks in the widget's object data.
 */
#include "support/window/windowOnScreen.h"

#include <gdk/gdkx.h>

bool test_window_on_screen(GtkWidget *widget)
{
  GdkWindow *window = gtk_widget_get_window(widget);
  // An unrealized widget has no GdkWindow, and the X macros below need an X11 one.
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) ||
      attributes.map_state != IsViewable)
    return false;
  GObject *object = G_OBJECT(widget);
  // This mark keeps repeated polls from connecting the handler again.
  if (!g_object_get_data(object, "vn-test-draw-watched"))
  {
    g_object_set_data(object, "vn-test-draw-watched", GINT_TO_POINTER(1));
    g_signal_connect_after(widget, "draw",
                           G_CALLBACK(+[](GtkWidget *w, cairo_t *, gpointer) -> gboolean
                                      {
                                        g_object_set_data(G_OBJECT(w), "vn-test-drawn", GINT_TO_POINTER(1));
                                        return FALSE;
                                      }),
                           nullptr);
    gtk_widget_queue_draw(widget);
    // The drawing is only queued, so the main loop must run before a later call can return true.
    return false;
  }
  return g_object_get_data(object, "vn-test-drawn") != nullptr;
}

const char *test_window_screen_step(GtkWidget *widget)
{
  GdkWindow *window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return "it has no X window";
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) ||
      attributes.map_state != IsViewable)
    return "the server does not show it (not viewable)";
  return "the server shows it but it has not been drawn since";
}
