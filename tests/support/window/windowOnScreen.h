// Whether the screen shows a window of this process, as a person would see it, for tests that read
// where a box lies, take a screenshot of it or answer it. GTK counts a window as mapped at once when it
// is shown, before the server shows it; this asks the server.
#pragma once

#include <gtk/gtk.h>

// True once the server shows the widget's top-level window (where a window manager runs, only after it
// has framed and placed it) and the toolkit has drawn it since. Asked on each turn of the loop until it
// holds: the first call that finds the window shown asks for a drawing, so that a window drawn before
// counts once it is drawn again.
bool test_window_on_screen(GtkWidget *widget);

// For a failure message when test_window_on_screen does not come to hold: the step the window stands at
// ("the server does not show it", "the server shows it and it has not been drawn since").
const char *test_window_screen_step(GtkWidget *widget);
