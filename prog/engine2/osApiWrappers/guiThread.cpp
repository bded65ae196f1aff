#include "engine2/osApiWrappers/guiThread.h"

#include <gtk/gtk.h>

#include <mutex>
#include <thread>

namespace
{
std::mutex gui_lock;
bool gui_started = false;
bool locale_kept = false;
std::thread::id gui_thread;
} // namespace

GuiStart os_gui_start_here()
{
  std::lock_guard<std::mutex> lock(gui_lock);
  if (gui_started) return gui_thread == std::this_thread::get_id() ? GuiStart::Ready : GuiStart::OtherThread;
  // GTK must not change the process's locale (numbers in files are written with '.'). Asked once: GTK
  // warns when it is asked after an attempt to start.
  if (!locale_kept)
  {
    gtk_disable_setlocale();
    locale_kept = true;
  }
  if (!gtk_init_check(nullptr, nullptr)) return GuiStart::NoDisplay;
  gui_started = true;
  gui_thread = std::this_thread::get_id();
  return GuiStart::Ready;
}
