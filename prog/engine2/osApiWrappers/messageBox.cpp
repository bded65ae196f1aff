// Message box without a windowing toolkit: every request is logged and answered as a box that could not
// be shown. The graphical box replaces this file.
#include "engine2/osApiWrappers/messageBox.h"

#include "engine2/kernel/debug.h"

int os_message_box(const char *text, const char *caption, int flags)
{
  logdbg("%s(%s, %s, %d)", "os_message_box", text ? text : "(null)", caption ? caption : "(null)", flags);
  if (!text || !caption)
  {
    logdbg("%s no text or caption", "os_message_box");
    return GUI_MB_FAIL;
  }
  logdbg("%s: no display to show the box on", "os_message_box");
  return GUI_MB_FAIL;
}
