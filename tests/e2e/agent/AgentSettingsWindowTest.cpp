// The settings window on the virtual X server: its lists and what OK, Escape and the close box apply,
// its target rows (links, delete buttons, last-check lines) and its links, with screenshots in English
// and Russian in the build folder.
#include "launcher/client/agent/agentTestFixture.h"

#include "agent/agentApp.h"
#include "agent/agentLocale.h"
#include "agent/agentMenu.h"
#include "agent/agentSettings.h"
#include "agent/agentSettingsWindow.h"
#include "agentBoxes.h"
#include "agentDisplay.h"
#include "agentLoop.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

#include "support/fakeOpener.h"
#include "support/scopedEnv.h"
#include "support/testWait.h"
#include "testPaths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Depth first, a parent before its children, so the order found is the tree's and not yet the
// drawn one. The widget passed in is tested too, so asking for GTK_TYPE_WIDGET returns it along
// with what it holds.
void find_widgets(GtkWidget *w, GType type, std::vector<GtkWidget *> &out)
{
  // Subclasses of the type match as well. A match does not end the descent: a button is itself a
  // container and may hold a label that another call looks for.
  if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) out.push_back(w);
  if (GTK_IS_CONTAINER(w))
  {
    // The list belongs to the caller but the widgets in it do not, so the list is freed and the
    // widgets are left alone.
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *c = children; c; c = c->next) find_widgets(GTK_WIDGET(c->data), type, out);
    g_list_free(children);
  }
}

// The widgets of the type below root, top to bottom and left to right as drawn.
std::vector<GtkWidget *> widgets(GtkWidget *root, GType type)
{
  std::vector<GtkWidget *> out;
  if (root) find_widgets(root, type, out);
  auto position = [root](GtkWidget *w)
  {
    // The zeros stay when the coordinates can't be translated, as for a widget not realized yet;
    // such widgets compare equal and the stable sort keeps them in tree order.
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, root, 0, 0, &x, &y);
    return std::make_pair(y, x);
  };
  // Pairs compare by y first, then x: a label at x 200, y 10 comes before one at x 5, y 40. Tests
  // rely on this when they take buttons[0] as the first row's button and labels.back() as the
  // lowest label.
  std::stable_sort(out.begin(), out.end(), [&](GtkWidget *a, GtkWidget *b) { return position(a) < position(b); });
  return out;
}

// The texts of the labels below root as drawn, each followed by "|".
std::string texts(GtkWidget *root)
{
  std::string out;
  for (GtkWidget *l : widgets(root, GTK_TYPE_LABEL)) out += std::string(gtk_label_get_text(GTK_LABEL(l))) + "|";
  return out;
}

// Runs the loop until the window has been drawn (once the X server shows it, it can be photographed).
void wait_drawn(GtkWidget *window)
{
  bool drawn = false;
  // Connected after the default handler, so the flag is set once the window has done its own
  // drawing. The handler holds the address of a local variable and has to be disconnected before
  // this function returns.
  const gulong id = g_signal_connect_after(window, "draw",
                                           G_CALLBACK(+[](GtkWidget *, cairo_t *, gpointer flag) -> gboolean
                                                      {
                                                        *static_cast<bool *>(flag) = true;
                                                        return FALSE;
                                                      }),
                                           &drawn);
  // A window that is already on the screen may have nothing left to draw, and without this request
  // the wait below could run out.
  gtk_widget_queue_draw(window);
  EXPECT_TRUE(run_agent_loop_until([&] { return drawn; }));
  g_signal_handler_disconnect(window, id);
  // The signal comes while GTK is still painting into its buffer; the extra turns of the loop let
  // the finished picture reach the X server.
  run_agent_loop(100);
}

// Saves the window's own content without a window manager's frame. The ASSERTs leave just this
// helper: the calling test is marked failed but goes on.
void save_screenshot(GtkWidget *window, const std::string &name)
{
  // The pointer rests in the screen's corner, off the window: one that happens to lie on a button (the
  // screen's middle, where it starts) shows that button hovered and its tooltip over the picture.
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  // Moved before the wait, so that the loop run there handles the pointer leaving a button and
  // draws it without the hover.
  gdk_device_warp(gdk_seat_get_pointer(seat), gdk_screen_get_default(), 0, 0);
  wait_drawn(window);
  GdkWindow *w = gtk_widget_get_window(window);
  ASSERT_NE(w, nullptr);
  GdkPixbuf *shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  ASSERT_NE(shot, nullptr);
  // EXPECT rather than ASSERT, so that a failed save still reaches the unref of the pixbuf, which
  // the caller owns.
  EXPECT_TRUE(gdk_pixbuf_save(shot, (std::string(kScreenshotDir) + "/" + name).c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

// The widget's place on the screen.
GdkRectangle screen_rect(GtkWidget *w)
{
  // Starts as the bare size at 0,0. The translation sets the place inside the toplevel, then the
  // toplevel's origin on the screen is added: a button at 20,700 in a window at 100,30 ends at
  // 120,730. The toplevel must be realized, since its GdkWindow is asked for the origin.
  GdkRectangle r = {0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w)};
  GtkWidget *top = gtk_widget_get_toplevel(w);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(w, top, 0, 0, &r.x, &r.y);
  gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
  r.x += x;
  r.y += y;
  return r;
}

// Photographs the root window, so the picture includes the window manager's frame and whatever
// else is on the screen, which save_screenshot leaves out.
void save_screen(const std::string &name)
{
  GdkWindow *root = gdk_get_default_root_window();
  GdkPixbuf *shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(shot, (std::string(kScreenshotDir) + "/" + name).c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

// Each test gets settings and texts loaded afresh in SetUp. These are shared by the whole process,
// not held by the AgentApp a test makes, which is why TearDown has to put them back.
class AgentSettingsWindowTest : public AgentAppFixture
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(agent_test_display().empty()) << "Xvfb did not start";
    // The C library keeps the zone it last read from TZ. A test below switches it to UTC, so it is
    // read again here.
    tzset();
    // Loaded before the locale, whose texts depend on the language in the settings.
    agent_settings().load();
    ASSERT_TRUE(agent_init_locale());
    agent_menu_order_init();
  }
  void TearDown() override
  {
    run_agent_loop(1); // takes the quit of the destroyed agent window, which would end the next test's loop
    agent_settings().load(); // the next test starts from the defaults again
    // Tests that go through both languages end with Russian. The language is set first and the
    // locale initialised after it, the order used throughout, so the next test finds English
    // texts.
    agent_settings().setLanguage("English");
    agent_init_locale();
  }
  std::string settingsFile() const { return dir_ / "data/Vornak/VnAgent/vnagent.blk"; }
  // Returns the file's bytes with the line ends as they are: the tests tell a file saved by the
  // agent ("\r\n") from one left as writeSettings wrote it ("\n"). A missing file reads as an
  // empty string.
  std::string readSettings() const
  {
    std::ifstream in(settingsFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Writes the file and loads it into the running settings. Call it before the window is opened,
  // since the window's lists show the settings as they are at that moment.
  void writeSettings(const std::string &text)
  {
    ASSERT_TRUE(tsCreateFolderTree(dir_ / "data/Vornak/VnAgent"));
    ASSERT_TRUE(tsWriteTextFile(settingsFile(), text));
    agent_settings().load();
  }
  // The app with its window; the settings window opened through its message.
  void openWindow(AgentApp &app)
  {
    ASSERT_TRUE(app.create(nullptr));
    app.onUserMessage(AGENT_MSG_SETTINGS, 0, 0);
    ASSERT_NE(app.settingsWindow().handle(), 0u);
    // Gives the window time to be realized and laid out; pressEscape, the size checks and the
    // sorting by position need that.
    run_agent_loop(300);
  }
  // Emits the key signal on the window directly, so the test does not depend on which window has
  // the keyboard focus on the X server.
  static void pressEscape(GtkWidget *window)
  {
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    // The event owns a reference to its window and gdk_event_free drops it. Without the extra
    // reference the free would take one that the widget still needs.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = GDK_KEY_Escape;
    gboolean handled = FALSE;
    g_signal_emit_by_name(window, "key-press-event", event, &handled);
    gdk_event_free(event);
  }
  static std::string activeText(GtkWidget *combo)
  {
    // The text is a copy to be freed, or null when no row is active, which becomes an empty string
    // here.
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  // Picks a row by its exact drawn text, so the language has to be the one the text is written in.
  // With no such row the test is marked failed and the old choice stays.
  static void selectText(GtkWidget *combo, const std::string &text)
  {
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it))
    {
      // Column 0 holds the text in a GtkComboBoxText. The model hands out a copy, so it is
      // compared before it is freed.
      gchar *t = nullptr;
      gtk_tree_model_get(model, &it, 0, &t, -1);
      const bool match = t && text == t;
      g_free(t);
      if (match)
      {
        gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &it);
        return;
      }
    }
    ADD_FAILURE() << "no row " << text;
  }
};

// The key "30m" in the file is shown as "Default", while choosing "Every 30 min" writes "31m" and
// sets the timer to 30 minutes. The two rows are told apart by these keys, so "31m" in the
// expected file is intended.
TEST_F(AgentSettingsWindowTest, okAppliesTheChosenIntervalAndWritesBothKeys)
{
  writeSettings("language:t=\"English\"\ncheck:t=\"30m\"\n");
  addGame("game", "galeward");
  AgentApp app;
  openWindow(app);
  SettingsWindow &window = app.settingsWindow();
  EXPECT_EQ(activeText(window.intervalCombo()), "Default");
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(window.languageCombo())), 0);
  selectText(window.intervalCombo(), "Every 30 min");
  gtk_button_clicked(GTK_BUTTON(window.okButton()));
  // The press does not have to close the window at once; the loop runs until the handle is 0, and
  // the file is read after that.
  EXPECT_TRUE(run_agent_loop_until([&] { return window.handle() == 0; })) << "OK did not close the window";
  EXPECT_EQ(readSettings(), "language:t=\"English\"\r\ncheck:t=\"31m\"\r\n");
  // 0x8003 restarted the check timer.
  EXPECT_TRUE(run_agent_loop_until([&] { return log_.contains("Set update timer at 30 minutes"); }));
}

// The key "other" marks whether the file was rewritten: it survives Escape and the close box, and
// is gone after OK, which writes just the language and the interval. The language, absent at
// first, is added even though nothing was changed.
TEST_F(AgentSettingsWindowTest, okWithoutChangesRewritesBothKeysAndEscapeAppliesNothing)
{
  writeSettings("check:t=\"6h\"\nother:i=5\n");
  AgentApp app;
  openWindow(app);
  selectText(app.settingsWindow().intervalCombo(), "Every hour");
  pressEscape(app.settingsWindow().widget());
  EXPECT_TRUE(run_agent_loop_until([&] { return app.settingsWindow().handle() == 0; }))
      << "Escape did not close the window";
  EXPECT_EQ(readSettings(), "check:t=\"6h\"\nother:i=5\n");
  // The file alone would not show a choice that was applied in memory and never saved.
  EXPECT_STREQ(agent_settings().checkIntervalName(), "6h");

  // The close box applies nothing either.
  app.onUserMessage(AGENT_MSG_SETTINGS, 0, 0);
  selectText(app.settingsWindow().intervalCombo(), "Every hour");
  app.settingsWindow().dispatch(AGENT_WM_CLOSE, 0, 0);
  EXPECT_EQ(readSettings(), "check:t=\"6h\"\nother:i=5\n");

  app.onUserMessage(AGENT_MSG_SETTINGS, 0, 0);
  // The window opened again shows the stored interval, not the "Every hour" that was picked and
  // dropped twice before.
  EXPECT_EQ(activeText(app.settingsWindow().intervalCombo()), "Every 6 hours");
  gtk_button_clicked(GTK_BUTTON(app.settingsWindow().okButton()));
  EXPECT_TRUE(run_agent_loop_until([&] { return app.settingsWindow().handle() == 0; }))
      << "OK did not close the window";
  EXPECT_EQ(readSettings(), "language:t=\"English\"\r\ncheck:t=\"6h\"\r\n");
}

TEST_F(AgentSettingsWindowTest, rowsShowFoldersAsWrittenAndLastChecksOnlyWhenThereAreAny)
{
  // The expected times below are in UTC. Changing the variable is not enough by itself, hence the
  // tzset after it.
  ScopedEnv tz("TZ", "UTC");
  tzset();
  // The characters < and & have a meaning in Pango markup; put into a label's markup unescaped
  // they would spoil the text, so this name shows that the path is escaped.
  const std::string plain = addGame("a<b&c", "galeward");
  const std::string checked = addGame("checked", "zq");
  const std::string failed = addGame("failed", "nebulon");
  AgentApp app;
  ASSERT_TRUE(app.create(nullptr));
  // A copy: the check times set here go to the window through open() and leave the app's own map
  // as it was.
  AgentTargetMap targets = app.targets();
  // 1741016700 is 15:45 UTC on March 3, 2025; the failed check's time is 3600 seconds later,
  // 16:45.
  targets.at(checked).lastCheck = 1741016700;
  // A check that got no answer says so.
  targets.at(failed).lastCheck = 1741020300;
  targets.at(failed).lastCheckFailed = true;
  struct Case
  {
    const char *language, *screenshot, *lastCheck, *failedCheck;
  } cases[] = {
      {"English", "agentSettingsEnglish.png", "Last check Monday, March 3, 2025 3:45 PM|",
       "Last check failed Monday, March 3, 2025 4:45 PM|"},
      {"Russian", "agentSettingsRussian.png", "Последняя проверка 3 марта 2025 г. 15:45|",
       "Последняя проверка не удалась 3 марта 2025 г. 16:45|"},
  };
  for (const Case &c : cases)
  {
    // The window is opened anew for each language, after the locale is initialised, because its
    // texts are made in the language of that moment.
    agent_settings().setLanguage(c.language);
    ASSERT_TRUE(agent_init_locale());
    SettingsWindow &window = app.settingsWindow();
    ASSERT_TRUE(window.open(targets));
    run_agent_loop(400);
    const std::string rows = texts(window.rowsBox());
    // Map order: "a<b&c" first, shown as written, without a last-check line.
    EXPECT_EQ(rows, plain + "|" + checked + "|" + c.lastCheck + failed + "|" + c.failedCheck) << c.language;
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(window.languageCombo())),
              std::string(c.language) == "Russian" ? 1 : 0);
    save_screenshot(window.widget(), c.screenshot);
    window.destroy();
  }
}

// Thirty checked games on the 1024x768 screen of a desktop (a window manager's frames): the window with
// its frame lies on the screen, OK and the logs link with it, and the games scroll down to the last;
// screenshots of the screen in English and Russian.
TEST_F(AgentSettingsWindowTest, thirtyGamesScrollInAWindowThatFitsTheScreen)
{
  AgentTestWindowManager windowManager;
  ASSERT_TRUE(windowManager.ok()) << "openbox did not start";
  const char *projects[] = {"galeward", "zq", "pantry_brawl", "nebulon", "muster"};
  for (int i = 0; i < 30; i++) addGame("game " + std::to_string(i + 1), projects[i % 5]);
  AgentApp app;
  ASSERT_TRUE(app.create(nullptr));
  AgentTargetMap targets = app.targets();
  ASSERT_EQ(targets.size(), 30u);
  // A last-check line in every row makes the list as tall as thirty games can make it without
  // failures.
  for (auto &entry : targets) entry.second.lastCheck = 1741016700;
  struct Case
  {
    const char *language, *screenshot;
  } cases[] = {{"English", "agentSettings30English.png"}, {"Russian", "agentSettings30Russian.png"}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.language);
    agent_settings().setLanguage(c.language);
    ASSERT_TRUE(agent_init_locale());
    SettingsWindow &window = app.settingsWindow();
    ASSERT_TRUE(window.open(targets));
    wait_drawn(window.widget());
    // Framed by the window manager: the frame holds the window and its title bar.
    GdkWindow *shown = gtk_widget_get_window(window.widget());
    GdkRectangle frame;
    // The window manager is another process and frames the window in its own time. Until then the
    // extents are no taller than the window itself; the title bar makes them taller.
    ASSERT_TRUE(run_agent_loop_until(
        [&]
        {
          gdk_window_get_frame_extents(shown, &frame);
          return frame.height > gdk_window_get_height(shown);
        }))
        << "the window manager did not frame the window";
    save_screen(c.screenshot);

    EXPECT_GE(frame.x, 0);
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(frame.x + frame.width, 1024);
    EXPECT_LE(frame.y + frame.height, 768) << frame.y << " " << frame.height;
    const GdkRectangle ok = screen_rect(window.okButton());
    EXPECT_LE(ok.y + ok.height, 768);
    EXPECT_LE(ok.y + ok.height, frame.y + frame.height);

    // The list scrolls, and its last game comes into view at the end.
    GtkWidget *scroll = gtk_widget_get_ancestor(window.rowsBox(), GTK_TYPE_SCROLLED_WINDOW);
    ASSERT_NE(scroll, nullptr) << "the games do not scroll";
    GtkAdjustment *v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll));
    // The upper bound is the height of the whole list and the page size the part in view, so a
    // larger upper bound means there is something to scroll.
    EXPECT_GT(gtk_adjustment_get_upper(v), gtk_adjustment_get_page_size(v));
    // The highest value the adjustment takes is upper minus page size: with a list of 1500 and a
    // view of 500, 1000 shows the part from 1000 to 1500.
    gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v));
    run_agent_loop(100);
    const std::vector<GtkWidget *> labels = widgets(window.rowsBox(), GTK_TYPE_LABEL);
    ASSERT_FALSE(labels.empty());
    // Both are compared in screen coordinates, since a label's place inside the list says nothing
    // about how far the list is scrolled.
    const GdkRectangle view = screen_rect(scroll), last = screen_rect(labels.back());
    EXPECT_GE(last.y, view.y);
    EXPECT_LE(last.y + last.height, view.y + view.height);
    window.destroy();
  }
}

TEST_F(AgentSettingsWindowTest, removingOneOfTwoRebuildsTheRowsInTheSameSpace)
{
  const std::string first = addGame("first", "galeward");
  const std::string second = addGame("second", "zq");
  AgentApp app;
  openWindow(app);
  SettingsWindow &window = app.settingsWindow();
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window.widget()), &width, &height);
  // Measured before anything is removed, to compare with the rows made again: the list keeps its
  // height and the window its size with one game fewer.
  const int rowsHeight = gtk_widget_get_allocated_height(window.rowsBox());
  std::vector<GtkWidget *> buttons = widgets(window.rowsBox(), GTK_TYPE_BUTTON);
  ASSERT_EQ(buttons.size(), 2u);
  gchar *tooltip = gtk_widget_get_tooltip_text(buttons[0]);
  EXPECT_STREQ(tooltip, "Don't check updates for this game");
  g_free(tooltip);
  {
    BoxAnswerer cancel(2);
    // The press returns once the box it opens is answered, so the answerer's texts can be read on
    // the next line.
    gtk_button_clicked(GTK_BUTTON(buttons[0]));
    ASSERT_EQ(cancel.texts.size(), 1u);
    EXPECT_NE(cancel.texts[0].find("Are you sure you want to turn off autoupdate of\n" + first + "?"),
              std::string::npos);
    EXPECT_EQ(cancel.owners[0], GTK_WINDOW(window.widget()));
  }
  EXPECT_EQ(window.targets().size(), 2u);
  {
    BoxAnswerer ok(1);
    // A refusal left the rows alone, so the button is still the one found above. After this press
    // the rows are made again and the pointers in buttons must not be used.
    gtk_button_clicked(GTK_BUTTON(buttons[0]));
  }
  // The rows made again are laid out (a widget not laid out yet is 1 pixel wide).
  ASSERT_TRUE(run_agent_loop_until(
      [&]
      {
        const std::vector<GtkWidget *> rows = widgets(window.rowsBox(), GTK_TYPE_WIDGET);
        return std::all_of(rows.begin(), rows.end(),
                           [](GtkWidget *w) { return gtk_widget_get_allocated_width(w) > 1; });
      }))
      << "the rows made again were not laid out";
  EXPECT_EQ(window.targets().size(), 1u);
  EXPECT_EQ(app.targets().count(first), 0u);
  EXPECT_FALSE(tsPathExists(targetFile(first)));
  EXPECT_EQ(texts(window.rowsBox()), second + "|");
  EXPECT_EQ(gtk_widget_get_allocated_height(window.rowsBox()), rowsHeight);
  int width2 = 0, height2 = 0;
  gtk_window_get_size(GTK_WINDOW(window.widget()), &width2, &height2);
  EXPECT_EQ(width2, width);
  EXPECT_EQ(height2, height);
  EXPECT_FALSE(tsPathExists(settingsFile())); // only the last target saves first
}

// The chosen interval is saved though OK is never pressed: removing the last game stores the lists
// as they stand. The checks follow the press without running the loop, so saving and removal both
// happen within it.
TEST_F(AgentSettingsWindowTest, removingTheLastTargetSavesTheListsFirst)
{
  const std::string game = addGame("game", "galeward");
  AgentApp app;
  openWindow(app);
  selectText(app.settingsWindow().intervalCombo(), "Every 3 hours");
  std::vector<GtkWidget *> buttons = widgets(app.settingsWindow().rowsBox(), GTK_TYPE_BUTTON);
  ASSERT_EQ(buttons.size(), 1u);
  {
    BoxAnswerer ok(1);
    gtk_button_clicked(GTK_BUTTON(buttons[0]));
  }
  EXPECT_EQ(readSettings(), "language:t=\"English\"\r\ncheck:t=\"3h\"\r\n");
  EXPECT_TRUE(app.targets().empty());
  EXPECT_FALSE(tsPathExists(targetFile(game)));
}

TEST_F(AgentSettingsWindowTest, aFolderLinkStartsItsLauncherAndTheLogsLinkOpensTheLogFolder)
{
  const std::string game = addGame("game", "galeward");
  const std::string logs = dir_ / "logs";
  ASSERT_TRUE(tsCreateFolderTree(logs));
  // The log folder has to be set before the logs link is used, as that link opens the folder of
  // the current log.
  start_classic_debug_system((logs + "/").c_str(), false);
  FakeOpener opener;
  AgentApp app;
  openWindow(app);
  std::vector<GtkWidget *> links = widgets(app.settingsWindow().widget(), GTK_TYPE_LABEL);
  GtkWidget *gameLink = nullptr, *logsLink = nullptr;
  for (GtkWidget *l : links)
  {
    const std::string text = gtk_label_get_text(GTK_LABEL(l));
    if (text == game) gameLink = l;
    if (text == "Application logs...") logsLink = l;
  }
  ASSERT_TRUE(gameLink && logsLink);
  gboolean handled = FALSE;
  // The link is followed by emitting its signal with the address the row's label carries; 0 is the
  // index of the only game.
  g_signal_emit_by_name(gameLink, "activate-link", "target:0", &handled);
  EXPECT_TRUE(handled);
  ASSERT_TRUE(waitLauncherRecord(game));
  // A start from the window is an interactive one: the record has no "-background" line, and no
  // arguments since the game was added without any.
  EXPECT_EQ(launcherRecord(game), game + "\n" + launcher(game) + "\nsession leader\n");

  // The box of a start that fails belongs to the settings window: placed over it (moved off the
  // screen's centre first), not above the rest.
  ASSERT_TRUE(tsDeleteFile(launcher(game)));
  gtk_window_move(GTK_WINDOW(app.settingsWindow().widget()), 10, 150);
  ASSERT_TRUE(run_agent_loop_until(
      [&]
      {
        GdkRectangle moved;
        gdk_window_get_frame_extents(gtk_widget_get_window(app.settingsWindow().widget()), &moved);
        return moved.x == 10 && moved.y == 150;
      }))
      << "the window did not move";
  {
    BoxAnswerer ok(1, std::string(kScreenshotDir) + "/agentSettingsOwnedBox.png", true);
    g_signal_emit_by_name(gameLink, "activate-link", "target:0", &handled);
    ASSERT_EQ(ok.texts.size(), 1u);
    EXPECT_NE(ok.texts[0].find("File not found\n" + launcher(game)), std::string::npos) << ok.texts[0];
    EXPECT_EQ(ok.owners[0], GTK_WINDOW(app.settingsWindow().widget()));
    GdkRectangle owner;
    gdk_window_get_frame_extents(gtk_widget_get_window(app.settingsWindow().widget()), &owner);
    const GdkRectangle box = ok.frames[0];
    // Centres are compared, with 2 pixels allowed for the halves lost in whole-number division and
    // in placing the box.
    EXPECT_NEAR(box.x + box.width / 2, owner.x + owner.width / 2, 2);
    EXPECT_NEAR(box.y + box.height / 2, owner.y + owner.height / 2, 2);
  }
  g_signal_emit_by_name(logsLink, "activate-link", "logs", &handled);
  // The opener is expected to get the folder as a file URI, without the trailing slash the log
  // system was given.
  char *uri = g_filename_to_uri(logs.c_str(), nullptr, nullptr);
  EXPECT_EQ(opener.args(kTestWaitMs), std::string("1\n") + uri + "\n");
  g_free(uri);
  // The log files lie in this test's own folder and are closed before the fixture is taken down.
  close_log_files();
}
} // namespace
