// The tray menu drawn from the model on the virtual X server: its entries with images and the submenu
// of a game in two folders (screenshot of the open menu in the build folder), and a chosen entry posted
// to the agent window.
#include "launcher/client/agent/agentTestFixture.h"

#include "agent/agentMenu.h"
#include "agent/agentTray.h"
#include "agent/agentWindow.h"
#include "agentDisplay.h"
#include "agentLoop.h"

#include "testPaths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace
{
// Builds the tray menu from three made-up game folders, opens it beside a small anchor window and
// checks its labels and submenu, then activates two entries and compares the message numbers that
// PostedWindow collected. Mapping, drawing and posted messages need the GTK loop, so the test runs
// it before looking at their results. The agent window is published before an entry is activated,
// since the entries post to it, and unpublished before it is destroyed.
class PostedWindow : public AgentWindow
{
public:
  std::vector<unsigned> messages;
  void onUserMessage(unsigned msg, uintptr_t, intptr_t) override { messages.push_back(msg); }
};

// Frees just the list nodes: the widgets stay owned by the menu, so the returned pointers hold
// only while it lives.
std::vector<GtkWidget *> children(GtkWidget *menu)
{
  std::vector<GtkWidget *> out;
  GList *list = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

AgentIcon square(uint32_t rgba)
{
  // The pixels are uninitialised until the fill, which reads its number as RGBA: 0xd02020ff is red
  // 0xd0, green and blue 0x20, fully opaque.
  GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  gdk_pixbuf_fill(p, rgba);
  return AgentIcon(p, [](GdkPixbuf *q) { g_object_unref(q); });
}

class AgentTrayMenuTest : public ::testing::Test
{
protected:
  void SetUp() override { agent_test_english_windows(); }
};

TEST_F(AgentTrayMenuTest, theOpenMenuShowsGamesWithImagesAndAChosenItemReachesTheAgentWindow)
{
  AgentTargetMap targets;
  const AgentIcon red = square(0xd02020ff), green = square(0x20a020ff);
  // Both galeward folders share a project, so they make one entry with a submenu. The 50 letters
  // bring this path to 78 characters, long enough for its label to be shortened to
  // [/home/.../galeward].
  targets["/home/player/Games/" + std::string(50, 'x') + "/galeward"].project = "galeward";
  targets["/home/player/Games/galeward"].project = "galeward";
  targets["/home/player/Games/scrapline"].project = "zq";
  for (auto &[folder, target] : targets) target.icon = target.project == "zq" ? green : red;

  PostedWindow agent;
  ASSERT_TRUE(agent.create(nullptr));
  set_agent_window(agent.handle());
  GtkWidget *anchor = agent.widget();
  gtk_window_move(GTK_WINDOW(anchor), 40, 40);
  gtk_window_resize(GTK_WINDOW(anchor), 10, 10);
  gtk_widget_show(anchor);
  run_agent_loop(200);

  GtkWidget *menu = agent_build_gtk_menu(agent_menu_model(targets));
  // Takes over the new menu's floating reference, which the unref at the end releases.
  g_object_ref_sink(menu);
  const std::vector<GtkWidget *> items = children(menu);
  ASSERT_EQ(items.size(), 6u); // Galeward >, Scrapline, -, Details..., -, Exit
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(items[0])), "Galeward");
  GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[0]));
  ASSERT_NE(submenu, nullptr);
  const std::vector<GtkWidget *> folders = children(submenu);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(folders[0])), "[/home/player/Games/galeward]");
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(folders[1])), "[/home/.../galeward]");

  GdkRectangle at = {0, 0, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(anchor), &at, GDK_GRAVITY_SOUTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  run_agent_loop(300);
  gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), items[0]);
  ASSERT_TRUE(run_agent_loop_until([&] { return gtk_widget_get_mapped(submenu); }))
      << "the submenu did not open";
  run_agent_loop(500); // drawn, for the screenshot
  GdkWindow *root = gdk_get_default_root_window();
  // The menu and its submenu are separate windows, so the shot is taken from the root window.
  GdkPixbuf *shot = gdk_pixbuf_get_from_window(root, 0, 0, 700, 300);
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(shot, (std::string(kScreenshotDir) + "/agentTrayMenu.png").c_str(), "png", nullptr,
                              nullptr));
  g_object_unref(shot);

  // The second folder's entry: its number is posted to the agent window.
  gtk_menu_item_activate(GTK_MENU_ITEM(folders[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items.back()));
  // With >= a surplus message ends the wait too and then fails the exact comparison below, instead
  // of running into the timeout.
  EXPECT_TRUE(run_agent_loop_until([&] { return agent.messages.size() >= 2; }));
  EXPECT_EQ(agent.messages, (std::vector<unsigned>{0x8101, 0x8001}));
  gtk_menu_popdown(GTK_MENU(menu));
  g_object_unref(menu);
  set_agent_window(0);
  agent.destroy();
}
} // namespace
