#include "engine2/osApiWrappers/guiWorkArea.h"
#include "engine2/osApiWrappers/messageBox.h"

#include "support/TestXvfb.h"
#include "support/engineLogCapture.h"
#include "support/fakeOpener.h"
#include "support/shownDialog.h"
#include "support/window/windowOnScreen.h"
#include "testPaths.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <unistd.h>

// Under AddressSanitizer: the font library keeps its configuration for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace
{
void find_scroll(GtkWidget *w, gpointer out)
{
  if (GTK_IS_SCROLLED_WINDOW(w) && !*static_cast<GtkWidget **>(out)) *static_cast<GtkWidget **>(out) = w;
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), find_scroll, out);
}

// The label of the box's text.
void find_text(GtkWidget *w, gpointer out)
{
  if (GTK_IS_LABEL(w) && !*static_cast<GtkWidget **>(out) && gtk_widget_get_ancestor(w, GTK_TYPE_SCROLLED_WINDOW))
    *static_cast<GtkWidget **>(out) = w;
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), find_text, out);
}

void find_label(GtkWidget *w, gpointer out)
{
  if (GTK_IS_LABEL(w) && !*static_cast<GtkWidget **>(out) && gtk_label_get_use_markup(GTK_LABEL(w)) &&
      strstr(gtk_label_get_label(GTK_LABEL(w)), "link:"))
    *static_cast<GtkWidget **>(out) = w;
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), find_label, out);
}

// Acts on the next box once the screen shows it, framed, placed and drawn: runs `act` with the dialog.
// A box that has not come on the screen, or is still shown, 200 ticks later (ten seconds at the least)
// is answered with 99, so a regression fails instead of hanging.
struct Driver
{
  std::function<void(GtkWidget *)> act;
  int ticks = 0;
  bool acted = false;
};

gboolean drive(gpointer data)
{
  auto *d = static_cast<Driver *>(data);
  GtkWidget *dialog = test_shown_dialog();
  if (dialog && !d->acted && test_window_on_screen(dialog))
  {
    d->acted = true;
    d->act(dialog);
  }
  else if (++d->ticks > 200)
  {
    ADD_FAILURE() << (d->acted ? "the box did not close" : "no box appeared");
    if (dialog) gtk_dialog_response(GTK_DIALOG(dialog), 99);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Shows a box and lets `act` answer it.
int show(const char *text, int flags, std::function<void(GtkWidget *)> act)
{
  Driver d{std::move(act)};
  guint source = g_timeout_add(50, drive, &d);
  int result = os_message_box(text, "Vornak self updater", flags);
  g_source_remove_by_user_data(&d);
  (void)source;
  return result;
}

// Hands a key press and release to the toolkit as the keyboard would.
void press(GtkWidget *dialog, guint key)
{
  GdkWindow *window = gtk_widget_get_window(dialog);
  GdkDisplay *display = gdk_window_get_display(window);
  GdkKeymapKey *keys = nullptr;
  gint count = 0;
  ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &keys, &count));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE})
  {
    GdkEvent *ev = gdk_event_new(type);
    ev->key.window = GDK_WINDOW(g_object_ref(window));
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = key;
    ev->key.hardware_keycode = guint16(keys[0].keycode);
    gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
  g_free(keys);
}

class MessageBoxScreenTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    server_ = new TestXvfb;
    server_->use();
    // Boxes as a desktop shows them: framed and placed by a window manager.
    windowManager_ = server_->startWindowManager();
  }
  static void TearDownTestSuite()
  {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override
  {
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(windowManager_) << "openbox did not start";
  }

  static TestXvfb *server_;
  static bool windowManager_;
};
TestXvfb *MessageBoxScreenTest::server_ = nullptr;
bool MessageBoxScreenTest::windowManager_ = false;

TEST_F(MessageBoxScreenTest, escapeClosesAndReturnPressesTheDefault)
{
  struct Case
  {
    int flags;
    guint key;
    int result;
  } cases[] = {
      {GUI_MB_OK | GUI_MB_ICON_INFORMATION, GDK_KEY_Escape, GUI_MB_CLOSED},
      {GUI_MB_OK | GUI_MB_ICON_INFORMATION, GDK_KEY_Return, GUI_MB_BUTTON_1},
      {GUI_MB_YES_NO_CANCEL, GDK_KEY_Escape, GUI_MB_CLOSED},
      {GUI_MB_YES_NO_CANCEL, GDK_KEY_Return, GUI_MB_BUTTON_1},
      {GUI_MB_YES_NO_CANCEL | GUI_MB_DEF_BUTTON_2, GDK_KEY_Return, GUI_MB_BUTTON_2},
      {GUI_MB_YES_NO_CANCEL | GUI_MB_DEF_BUTTON_3, GDK_KEY_Return, GUI_MB_BUTTON_3},
      {GUI_MB_OK_CANCEL | GUI_MB_DEF_BUTTON_3, GDK_KEY_Return, GUI_MB_BUTTON_1},
  };
  for (const Case &c : cases)
  {
    EngineLogCapture log;
    EXPECT_EQ(show("Launcher self update failed.", c.flags, [&](GtkWidget *d) { press(d, c.key); }), c.result)
        << c.flags << " " << c.key;
    EXPECT_TRUE(log.contains("messageBoxHyperlinks return " + std::to_string(c.result)));
  }
}

TEST_F(MessageBoxScreenTest, closeButtonAndScreenshot)
{
  const std::string png = std::string(kBoxScreenshotDir) + "/messageBox.png";
  unlink(png.c_str());
  int width = 0, height = 0;
  int result = show("Application was successfully updated. Please, relaunch it manually.\n\nHelp: "
                    "<a href=\"https://help.example.test/update\">update help</a>",
                    GUI_MB_YES_NO | GUI_MB_ICON_WARNING | GUI_MB_DEF_BUTTON_2 | GUI_MB_TOPMOST,
                    [&](GtkWidget *d)
                    {
                      GdkWindow *w = gtk_widget_get_window(d);
                      width = gdk_window_get_width(w);
                      height = gdk_window_get_height(w);
                      GdkPixbuf *shot = gdk_pixbuf_get_from_window(w, 0, 0, width, height);
                      EXPECT_TRUE(shot && gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
                      if (shot) g_object_unref(shot);
                      // What the window manager's close button sends.
                      GdkEvent *del = gdk_event_new(GDK_DELETE);
                      del->any.window = GDK_WINDOW(g_object_ref(w));
                      gtk_main_do_event(del);
                      gdk_event_free(del);
                    });
  EXPECT_EQ(result, GUI_MB_CLOSED);
  GdkPixbuf *saved = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(saved), width);
  g_object_unref(saved);
}

// The launcher's crash question, the agent's fatal box with its call stack, the agent's question about a
// game in a deep folder, and a text taller than the screen: each box is as large as its text, on the
// screen (1024x768) as a whole, and only the last one scrolls. Screenshots of the screen in the build
// folder.
TEST_F(MessageBoxScreenTest, eachBoxIsAsLargeAsItsTextAndLiesOnTheScreen)
{
  std::string stack = "exception: LoadException(\"read error\",report_pos(fileHandle))\n\nPress Retry to restart\n\n"
                      "Call stack (20 frames):\n";
  for (int i = 0; i < 20; i++)
    stack += "  557898FAFEE2 vnagent! DataBlock::loadFromStream(IGenLoad&, char const*)  +2754/4351\n";
  std::string deep = "/home/player";
  while (deep.size() < 400) deep += "/Games/Vornak Games";
  std::string tall;
  for (int i = 1; i <= 120; i++) tall += "Line " + std::to_string(i) + "\n";
  struct Case
  {
    const char *name, *caption;
    std::string text;
    int flags;
    bool scrolls;
  } cases[] = {
      {"fatalErrorQuestion", "Fatal Error",
       "Exception has occurred. Application will be closed.\nWould you like to restart the application?",
       GUI_MB_YES_NO | GUI_MB_ICON_ERROR, false},
      {"agentFatalBox", "FATAL ERROR", stack, GUI_MB_RETRY_CANCEL | GUI_MB_ICON_ERROR, false},
      {"agentDeepFolder", "Vornak.Net Agent",
       "Are you sure you want to turn off autoupdate of\n" + deep + "?", GUI_MB_OK_CANCEL | GUI_MB_ICON_QUESTION,
       false},
      {"tallText", "Vornak self updater", tall, GUI_MB_OK | GUI_MB_ICON_INFORMATION, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    GdkRectangle box = {0, 0, 0, 0}, text = {0, 0, 0, 0};
    int textHeight = 0; // the whole text's, at the width it is shown
    Driver d{[&](GtkWidget *dialog)
             {
               gdk_window_get_frame_extents(gtk_widget_get_window(dialog), &box);
               GtkWidget *scroll = nullptr;
               find_scroll(dialog, &scroll);
               ASSERT_NE(scroll, nullptr);
               gtk_widget_get_allocation(scroll, &text);
               GtkWidget *label = nullptr;
               find_text(dialog, &label);
               ASSERT_NE(label, nullptr);
               int min = 0;
               gtk_widget_get_preferred_height_for_width(label, gtk_widget_get_allocated_width(label), &min,
                                                         &textHeight);
               GdkWindow *root = gdk_get_default_root_window();
               GdkPixbuf *shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                            gdk_window_get_height(root));
               const std::string png = std::string(kBoxScreenshotDir) + "/messageBox-" + c.name + ".png";
               EXPECT_TRUE(shot && gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
               if (shot) g_object_unref(shot);
               press(dialog, GDK_KEY_Escape);
             }};
    guint source = g_timeout_add(50, drive, &d);
    EXPECT_EQ(os_message_box(c.text.c_str(), c.caption, c.flags), GUI_MB_CLOSED);
    g_source_remove_by_user_data(&d);
    (void)source;
    // On the screen as a whole.
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, 1024);
    EXPECT_LE(box.y + box.height, 768);
    // The text's room is the text (all of it unless it is taller than the screen; a short one gets a
    // scroll bar's least height), and the rest of the box is the title bar, margins and the buttons'
    // row: no empty space.
    if (c.scrolls)
    {
      EXPECT_GT(textHeight, text.height);
      EXPECT_GE(box.height, 768 - GUI_FRAME_ALLOWANCE - 8);
    }
    else
      EXPECT_NEAR(text.height, textHeight, 16);
    EXPECT_LE(box.height - text.height, 130) << box.height << " " << text.height;
  }
}

TEST_F(MessageBoxScreenTest, onlyTheFirstLinkOpens)
{
  FakeOpener opener;
  int result = show("<a href=\"https://second.example.test/\">second</a> is listed after "
                    "<a href=\"https://first.example.test/\">first</a>? No: "
                    "<a href=\"https://third.example.test/\">third</a>",
                    GUI_MB_OK,
                    [&](GtkWidget *d)
                    {
                      GtkWidget *label = nullptr;
                      find_label(d, &label);
                      ASSERT_NE(label, nullptr);
                      gboolean handled = FALSE;
                      g_signal_emit_by_name(label, "activate-link", "link:2", &handled);
                      EXPECT_TRUE(handled);
                      EXPECT_EQ(opener.args(300), "");
                      g_signal_emit_by_name(label, "activate-link", "link:0", &handled);
                      EXPECT_TRUE(handled);
                      press(d, GDK_KEY_Return);
                    });
  EXPECT_EQ(result, GUI_MB_BUTTON_1);
  EXPECT_EQ(opener.args(5000), "1\nhttps://second.example.test/\n");
}
} // namespace
