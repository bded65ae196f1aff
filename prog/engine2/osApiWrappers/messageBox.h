// The engine's modal message box.
//
//   if (os_message_box("Launcher self update failed.", "Warning", GUI_MB_OK | GUI_MB_ICON_WARNING) == -1) ...
//
// Runs on the calling thread and returns when the box is closed. Callers that are watched by a watchdog
// pause it around the call.
#pragma once

// Flags: buttons (bits 0-3), default button (bits 4-7), icon (bits 8-11), placement.
enum
{
  GUI_MB_OK = 0,
  GUI_MB_OK_CANCEL = 1,
  GUI_MB_YES_NO = 2,
  GUI_MB_RETRY_CANCEL = 3,
  GUI_MB_ABORT_RETRY_IGNORE = 4,
  GUI_MB_YES_NO_CANCEL = 5,
  GUI_MB_CANCEL_TRY_CONTINUE = 6,

  GUI_MB_DEF_BUTTON_1 = 0x000,
  GUI_MB_DEF_BUTTON_2 = 0x010,
  GUI_MB_DEF_BUTTON_3 = 0x020,

  GUI_MB_ICON_ERROR = 0x100,
  GUI_MB_ICON_WARNING = 0x200,
  GUI_MB_ICON_QUESTION = 0x300,
  GUI_MB_ICON_INFORMATION = 0x400,

  GUI_MB_TOPMOST = 0x1000,
  GUI_MB_FOREGROUND = 0x2000,
};

// Results: the number of the pressed button in layout order, 0 when the box was closed without a
// button, -1 when no box was shown.
enum
{
  GUI_MB_FAIL = -1,
  GUI_MB_CLOSED = 0,
  GUI_MB_BUTTON_1 = 1,
  GUI_MB_BUTTON_2 = 2,
  GUI_MB_BUTTON_3 = 3,
};

// Shows a modal box with the UTF-8 text and caption and the buttons and icon of the flags. Logs
// "os_message_box(<text>, <caption>, <flags>)" first; a null text or caption logs
// "os_message_box no text or caption" and gives -1. `owner`, when given, is the GtkWindow the box
// belongs to: the box is transient for it, centred over it and modal to it.
int os_message_box(const char *text, const char *caption, int flags, void *owner = nullptr);

// Closes the box this process shows, as its close button would: that os_message_box call returns
// GUI_MB_CLOSED (a program that ends closes its box rather than wait for an answer it would ignore).
// Nothing when no box is shown. Only on the thread that shows boxes; called elsewhere it is logged and
// does nothing.
void os_message_box_close();
