// The engine's message box as a GTK dialog: the text (with links) on the right of the flags' icon,
// the buttons of the flags below it, the box as large as its text (lines wrap at a reading width; a
// text taller than the screen scrolls). Without a display nothing can be shown: the request is logged
// and answered as a box that could not be shown.
#include "engine2/osApiWrappers/messageBox.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/guiThread.h"
#include "engine2/osApiWrappers/guiWorkArea.h"
#include "engine2/osApiWrappers/internal/messageBoxText.h"
#include "engine2/osApiWrappers/shellExecute.h"

#include <gtk/gtk.h>

#include <atomic>

using namespace message_box_internal;

namespace
{
// Lines of the text wrap at this many characters (a call stack's lines mostly fit).
constexpr int MAX_LINE_CHARS = 80;
// A text that must scroll keeps at least this many lines in view.
constexpr int MIN_SHOWN_LINES = 3;
// Room beside the caption in the title bar: the window manager's icon and buttons.
constexpr int TITLE_BAR_BUTTONS_WIDTH = 120;
// Events handled after the box is gone, so that it disappears even where no main loop runs.
constexpr int MAX_DRAIN_EVENTS = 1000;

// A box is shown (one at a time).
std::atomic<bool> box_shown{false};
// The dialog of the box shown, while its loop runs.
std::atomic<GtkWidget *> shown_dialog{nullptr};

// Only the first link opens, and only a web address (os_shell_execute refuses anything else). Every
// click is handled here, so GTK never opens an address itself.
gboolean on_activate_link(GtkLabel *, gchar *address, gpointer links)
{
  const auto &list = *static_cast<const std::vector<std::string> *>(links);
  if (link_index(address) == 0 && !list.empty())
    os_shell_execute("open", list[0].c_str(), nullptr, nullptr, true);
  return TRUE;
}

// Width in pixels of the markup in the widget's font.
int text_width(GtkWidget *widget, const char *markup)
{
  PangoLayout *layout = gtk_widget_create_pango_layout(widget, nullptr);
  pango_layout_set_markup(layout, markup, -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width;
}

int message_box_hyperlinks(const std::string &text, const std::string &caption, int flags, GtkWindow *owner)
{
  const LabelText label = label_text(text);
  const std::vector<const char *> buttons = button_labels(flags);
  const char *icon = icon_name(flags);

  GtkWidget *dialog = gtk_dialog_new();
  GtkWindow *window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, caption.c_str());
  gtk_window_set_modal(window, TRUE);
  if (owner)
  {
    // Kept above its owner by the window manager and placed over it. An owner destroyed meanwhile
    // leaves the box up until it is answered (GTK drops the link).
    gtk_window_set_transient_for(window, owner);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  }
  else
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (flags & GUI_MB_TOPMOST) gtk_window_set_keep_above(window, TRUE);
  if (icon) gtk_window_set_icon_name(window, icon);

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  gtk_container_set_border_width(GTK_CONTAINER(row), 16);
  if (icon)
  {
    GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  }
  GtkWidget *textLabel = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(textLabel), label.markup.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(textLabel), TRUE);
  // A word longer than a line (a path) breaks between characters instead of widening the box.
  gtk_label_set_line_wrap_mode(GTK_LABEL(textLabel), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(textLabel), MAX_LINE_CHARS);
  gtk_label_set_xalign(GTK_LABEL(textLabel), 0);
  gtk_label_set_yalign(GTK_LABEL(textLabel), 0);
  g_signal_connect(textLabel, "activate-link", G_CALLBACK(on_activate_link),
                   const_cast<std::vector<std::string> *>(&label.links));
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gui_propagate_natural_size(GTK_SCROLLED_WINDOW(scroll));
  gtk_container_add(GTK_CONTAINER(scroll), textLabel);
  gtk_box_pack_start(GTK_BOX(row), scroll, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);

  // Each button answers with its number in the layout.
  GtkWidget *button = nullptr;
  for (size_t i = 0; i < buttons.size(); i++)
    button = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i], int(i) + 1);
  // The row of buttons keeps off the box's edges.
  if (button) gtk_container_set_border_width(GTK_CONTAINER(gtk_widget_get_parent(button)), 8);
  const int defaultResponse = default_button(flags) + 1;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), defaultResponse);

  // Measured with its content shown, before the box itself is.
  gtk_widget_show_all(row);
  // A box as narrow as a short text still shows its caption whole (title bars use a bold font).
  char *captionMarkup = g_markup_printf_escaped("<b>%s</b>", caption.c_str());
  gtk_widget_set_size_request(dialog, text_width(dialog, captionMarkup) + TITLE_BAR_BUTTONS_WIDTH, -1);
  g_free(captionMarkup);
  gui_fit_work_area(window, GTK_SCROLLED_WINDOW(scroll), MIN_SHOWN_LINES * gui_line_height(textLabel));
  gtk_widget_show_all(dialog);
  // Return presses the default button, not a link of the text.
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), defaultResponse));
  if (flags & GUI_MB_FOREGROUND) gtk_window_present(window);

  shown_dialog = dialog;
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  shown_dialog = nullptr;
  gtk_widget_destroy(dialog);
  for (int i = 0; i < MAX_DRAIN_EVENTS && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
  // Closed by the window's close button or Escape: no button.
  return response >= 1 && response <= int(buttons.size()) ? response : GUI_MB_CLOSED;
}
} // namespace

int os_message_box(const char *text, const char *caption, int flags, void *owner)
{
  logdbg("%s(%s, %s, %d)", "os_message_box", text ? text : "(null)", caption ? caption : "(null)", flags);
  if (!text || !caption)
  {
    logdbg("%s no text or caption", "os_message_box");
    return GUI_MB_FAIL;
  }
  const std::string shownCaption = cut_text(caption, MAX_CAPTION_CHARS);
  const std::string shownText = cut_text(text, MAX_TEXT_CHARS);
  switch (os_gui_start_here())
  {
  case GuiStart::Ready:
    break;
  case GuiStart::NoDisplay:
    logdbg("%s: no display to show the box on", "os_message_box");
    return GUI_MB_FAIL;
  case GuiStart::OtherThread:
    logdbg("%s: boxes are shown by another thread", "messageBoxHyperlinks");
    return GUI_MB_FAIL;
  }
  if (box_shown.exchange(true))
  {
    logdbg("%s: another box is shown", "messageBoxHyperlinks");
    return GUI_MB_FAIL;
  }
  const int result = message_box_hyperlinks(shownText, shownCaption, flags, owner ? GTK_WINDOW(owner) : nullptr);
  box_shown = false;
  logdbg("%s return %d", "messageBoxHyperlinks", result);
  return result;
}

void os_message_box_close()
{
  GtkWidget *dialog = shown_dialog.load();
  if (!dialog) return;
  // A box is shown, so GTK runs: this only asks whether it runs on this thread.
  if (os_gui_start_here() != GuiStart::Ready)
  {
    logdbg("%s: the box is closed by the thread that shows it only", "messageBoxHyperlinks");
    return;
  }
  logdbg("%s closed without an answer", "messageBoxHyperlinks");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
}
