/*
 * Sizes a window around one scrolled part: the scrolled window first asks for its full content
 * size, then its height is capped from the monitor's work area and what the rest of the window
 * needs. The cap relies on the natural height being propagated, so gui_propagate_natural_size has
 * to come before gui_fit_work_area. The fit can be repeated, since each run drops the previous cap
 * before it measures.
 */
#include "engine2/osApiWrappers/guiWorkArea.h"

#include <gtk/gtk.h>

#include <algorithm>

void gui_propagate_natural_size(GtkScrolledWindow *scroll)
{
  gtk_scrolled_window_set_policy(scroll, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(scroll, TRUE);
  gtk_scrolled_window_set_propagate_natural_height(scroll, TRUE);
  gtk_scrolled_window_set_overlay_scrolling(scroll, FALSE);
}

namespace
{
// The work area of the monitor the window appears on; false when there is no monitor.
bool work_area(GtkWindow *window, GdkRectangle &area)
{
  GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor *monitor = nullptr;
  GtkWindow *parent = gtk_window_get_transient_for(window);
  // A parent that is not realized yet has no GdkWindow; the pointer's monitor is then tried next.
  if (GdkWindow *parentWindow = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr)
    monitor = gdk_display_get_monitor_at_window(display, parentWindow);
  if (!monitor)
    if (GdkSeat *seat = gdk_display_get_default_seat(display))
      if (GdkDevice *pointer = gdk_seat_get_pointer(seat))
      {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
      }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  gdk_monitor_get_workarea(monitor, &area);
  return area.width > 0 && area.height > 0;
}
} // namespace

int gui_line_height(GtkWidget *widget)
{
  PangoLayout *layout = gtk_widget_create_pango_layout(widget, "X");
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return height;
}

void gui_fit_work_area(GtkWindow *window, GtkScrolledWindow *scroll, int minContent)
{
  // A cap left from an earlier call would limit the heights measured below, so it is removed
  // first; it stays removed when no work area is found.
  gtk_scrolled_window_set_max_content_height(scroll, -1);
  GdkRectangle area;
  if (!work_area(window, area)) return;
  // The window's natural height at its natural width, and the scrolled part's share of it: the rest of
  // the window stays as it is, the scrolled part gets what is left.
  int minWidth = 0, width = 0, minHeight = 0, height = 0;
  gtk_widget_get_preferred_width(GTK_WIDGET(window), &minWidth, &width);
  gtk_widget_get_preferred_height_for_width(GTK_WIDGET(window), width, &minHeight, &height);
  int scrollMinWidth = 0, scrollWidth = 0, scrollMinHeight = 0, scrollHeight = 0;
  gtk_widget_get_preferred_width(GTK_WIDGET(scroll), &scrollMinWidth, &scrollWidth);
  gtk_widget_get_preferred_height_for_width(GTK_WIDGET(scroll), scrollWidth, &scrollMinHeight, &scrollHeight);
  // With a work area 1000 high, a window of 1500 and a scrolled part of 1300, the rest takes 200
  // and the cap is 1000 - 48 - 200 = 752.
  const int cap = std::max(minContent, area.height - GUI_FRAME_ALLOWANCE - (height - scrollHeight));
  if (scrollHeight > cap) gtk_scrolled_window_set_max_content_height(scroll, cap);
}
