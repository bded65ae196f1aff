// Windows that fit the screen: a window whose content may grow with its text or its list keeps the
// growing part in a scrolled window, and that part is capped so that the whole window, with the frame the
// window manager adds, fits the work area (the monitor less its panels and docks).
//
//   GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);   // the list or text inside
//   gui_propagate_natural_size(GTK_SCROLLED_WINDOW(scroll));
//   ... the rest of the window ...
//   gtk_widget_show_all(content);                                        // measured as shown
//   gui_fit_work_area(GTK_WINDOW(window), GTK_SCROLLED_WINDOW(scroll), 3 * lineHeight);
//   gtk_widget_show_all(window);
//
// UI thread only (the thread that started GTK).
#pragma once

typedef struct _GtkScrolledWindow GtkScrolledWindow;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

// Height, in logical pixels, kept free for the frame the window manager draws around a window (title bar
// and borders): the frame is known only once the window is on the screen, and common title bars are
// 20 to 40 pixels high.
inline constexpr int GUI_FRAME_ALLOWANCE = 48;

// Makes the scrolled window as large as its content (no scroll bar) until a cap set by gui_fit_work_area,
// and never wider than its content (no horizontal scrolling); its scroll bar is always drawn, so a list
// or text that goes on below is seen to.
void gui_propagate_natural_size(GtkScrolledWindow *scroll);

// Height in pixels of one line of text in the widget's font (for a cap counted in lines).
int gui_line_height(GtkWidget *widget);

// Caps the scrolled part (made with gui_propagate_natural_size) so that the window at its natural size
// plus GUI_FRAME_ALLOWANCE fits the height of the work area of the monitor it appears on (its
// transient parent's, else the one under the pointer, else the primary one); the cap is never below minContent pixels. Nothing
// changes when the whole content fits. Call once the window's content is built and shown (hidden widgets
// take no room), before the window itself is shown, and again whenever the content changes.
void gui_fit_work_area(GtkWindow *window, GtkScrolledWindow *scroll, int minContent);
