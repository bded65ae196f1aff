// Whether the screen shows a window of this process, as a person would see it, for tests that read
// where a box lies or take a screenshot of it. GTK counts a window as mapped at once when it is shown,
// before the server shows it; this asks the server. A program that uses it links X11::X11, and includes
// it after its other headers: it brings Xlib's macros (None, Bool, Status...).
#pragma once

// Before Xlib's macros, which GoogleTest's names collide with.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// True once the server shows the widget's top-level window (where a window manager runs, only after it
// has framed and placed it) and the toolkit has drawn it since. Asked on each turn of the loop until it
// holds: the first call that finds the window shown asks for a drawing, so that a window drawn before
// counts once it is drawn again.
inline bool test_window_on_screen(GtkWidget *widget)
{
  GdkWindow *window = gtk_widget_get_window(widget);
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) ||
      attributes.map_state != IsViewable)
    return false;
  GObject *object = G_OBJECT(widget);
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
    return false;
  }
  return g_object_get_data(object, "vn-test-drawn") != nullptr;
}
