// The thread of the process's toolkit (GTK): GTK is used by one thread only, the first that starts it
// with a display available.
//
//   if (os_gui_start_here() != GuiStart::Ready) return GUI_MB_FAIL;
#pragma once

enum class GuiStart
{
  Ready,       // the calling thread may use GTK: it started it, now or before
  NoDisplay,   // GTK could not start (no display); the next call tries again
  OtherThread, // another thread started GTK
};

// Starts GTK on the calling thread unless it runs already, without letting it change the process's
// locale (numbers in files keep their '.'). Logs nothing. Any thread.
GuiStart os_gui_start_here();
