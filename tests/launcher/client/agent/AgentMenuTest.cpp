// The tray menu's model: project order, item numbers, titles, shortened folders and the menu built from
// the targets; a game item starts the launcher of its folder.
#include "agentTestFixture.h"

#include "agent/agentApp.h"
#include "agent/agentLocale.h"
#include "agent/agentMenu.h"
#include "agent/agentSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The project order is shared by the process and grows when an unlisted project is met, so it is
// started afresh before each test. The locale is loaded first, since the listed order is itself
// held in that table under the menu/order keys.
class AgentMenuTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    agent_settings().setLanguage("English");
    ASSERT_TRUE(agent_init_locale());
    agent_menu_order_init();
  }
  static AgentTarget target(const std::string &project)
  {
    AgentTarget t;
    t.project = project;
    t.execute = "/games/launcher";
    return t;
  }
  // The menu as text: "id text" per item, "[ ... ]" around a submenu's items, "-" for a separator.
  static std::string describe(const std::vector<AgentMenuItem> &menu)
  {
    std::string out;
    for (const AgentMenuItem &item : menu)
    {
      if (item.kind == AgentMenuItem::SEPARATOR)
        out += "-\n";
      else if (item.kind == AgentMenuItem::SUBMENU)
        out += item.text + " {\n" + describe(item.items) + "}\n";
      else
      {
        char id[16];
        snprintf(id, sizeof(id), "%04x ", item.id);
        out += id + item.text + "\n";
      }
    }
    return out;
  }
};

// A game item's number is 0x8100 + order * 64 + index of the folder within its project. zq has
// order 1, which gives 0x8140. MUSTER matches the listed order 6 whatever its case, which gives
// 0x8280, and zeta and alpha take the free orders 7 and 8, which gives 0x82c0 and 0x8300.
TEST_F(AgentMenuTest, menusForTargetTables)
{
  const std::string longFolder = "/home/player/Games/" + std::string(50, 'x') + "/galeward";
  struct Case
  {
    const char *name;
    std::vector<std::pair<std::string, std::string>> targets; // folder, project
    std::string menu;
  } cases[] = {
      {"no targets", {}, "8002 Details...\n-\n8001 Exit\n"},
      {"one game, listed order and title",
       {{"/g/b", "zq"}, {"/g/a", "galeward"}},
       "8100 Galeward\n8140 Scrapline\n-\n8002 Details...\n-\n8001 Exit\n"},
      {"two folders of one game: a submenu in map order, paths shortened",
       {{"/g/second", "galeward"}, {longFolder, "galeward"}},
       "Galeward {\n8100 [/g/second]\n8101 [/home/.../galeward]\n}\n-\n8002 Details...\n-\n8001 Exit\n"},
      {"unknown projects after the listed ones, first met first, raw names (the title key is case-sensitive)",
       {{"/g/1", "zeta"}, {"/g/2", "alpha"}, {"/g/3", "MUSTER"}},
       "8280 MUSTER\n82c0 zeta\n8300 alpha\n-\n8002 Details...\n-\n8001 Exit\n"},
  };
  for (const Case &c : cases)
  {
    // Orders handed to unlisted projects are kept, so those of an earlier case would shift the
    // numbers expected in a later one.
    agent_menu_order_init();
    AgentTargetMap targets;
    for (const auto &[folder, project] : c.targets) targets[folder] = target(project);
    EXPECT_EQ(describe(agent_menu_model(targets)), c.menu) << c.name;
  }
}

// nebulon has order 3, so its items run from 0x81c0 to 0x81ff. A 65th would need 0x8200, the first
// number of the next order, so /g/064 gets no item.
TEST_F(AgentMenuTest, aProjectListsItsFirst64FoldersOnly)
{
  AgentTargetMap targets;
  for (int i = 0; i < 65; ++i)
  {
    char folder[32];
    // Padded to three digits so that text order is also numeric order and /g/063 is the 64th
    // folder.
    snprintf(folder, sizeof(folder), "/g/%03d", i);
    targets[folder] = target("nebulon");
  }
  const std::vector<AgentMenuItem> menu = agent_menu_model(targets);
  ASSERT_EQ(menu.front().kind, AgentMenuItem::SUBMENU);
  ASSERT_EQ(menu.front().items.size(), 64u);
  EXPECT_EQ(menu.front().items.front().id, 0x81c0u);
  EXPECT_EQ(menu.front().items.back().id, 0x81ffu);
  EXPECT_EQ(menu.front().items.back().text, "[/g/063]");
}

// Decoding reverses the sum: 0x8141 - 0x8100 = 65, which is order 1 and index 1. 0x8300 means
// order 8, which no project holds here, and 0x80ff lies below the first item, so both give an
// empty project. newgame is found only because the calls at the top gave it order 7.
TEST_F(AgentMenuTest, itemNumbersDecodeToProjectAndIndex)
{
  EXPECT_EQ(agent_project_menu_base("Galeward"), 0x8100u);
  EXPECT_EQ(agent_project_menu_base("muster"), 0x8280u);
  EXPECT_EQ(agent_project_menu_base("newgame"), 0x82c0u); // the next free order, kept
  EXPECT_EQ(agent_project_menu_base("NEWGAME"), 0x82c0u);
  struct Case
  {
    unsigned item;
    const char *project;
    unsigned index;
  } cases[] = {
      {0x8100, "galeward", 0}, {0x8141, "zq", 1}, {0x82ff, "newgame", 63}, {0x8300, "", 0}, {0x80ff, "", 63},
  };
  for (const Case &c : cases)
  {
    // Values that no case expects, so an output left unwritten shows up.
    std::string project = "stale";
    unsigned index = 99;
    agent_menu_item_project(c.item, project, index);
    EXPECT_EQ(project, c.project) << std::hex << c.item;
    EXPECT_EQ(index, c.index) << std::hex << c.item;
  }
}

TEST_F(AgentMenuTest, gameTitleKeys)
{
  // The result is the title's key in the locale table, not the title; it is empty when the table
  // has no such key.
  EXPECT_EQ(agent_game_title("zq"), "game/zq");
  EXPECT_EQ(agent_game_title("unknown"), "");
  EXPECT_EQ(agent_game_title(""), "");
}

TEST(AgentShortenPathTest, longPathsKeepTheirFirstAndLastComponents)
{
  const std::string tail60 = std::string(56, 'y') + "tail";
  // The limit counts characters, not bytes. "/home/.../" takes 10, so a limit of 14 leaves room
  // for the whole four-letter Cyrillic name and 12 only for its last two letters. A path with a
  // single component keeps just its end: a limit of 10 gives "..." and 7 characters.
  struct Case
  {
    std::string path;
    size_t max;
    std::string shown;
  } cases[] = {
      {"/short/path", 60, "/short/path"},
      {"/" + std::string(59, 'a'), 60, "/" + std::string(59, 'a')},
      {"/home/" + std::string(60, 'm') + "/game", 60, "/home/.../game"},
      {"/home/m/" + tail60, 20, "/home/.../" + tail60.substr(50)},
      {"/" + tail60 + "x", 10, "..." + (tail60 + "x").substr(54)},
      {"/home/" + std::string(60, 'm') + "/игра", 14, "/home/.../игра"},
      {"/home/" + std::string(60, 'm') + "/игра", 12, "/home/.../ра"},
  };
  for (const Case &c : cases) EXPECT_EQ(agent_shorten_path(c.path, c.max), c.shown) << c.path;
}

class AgentMenuItemTest : public AgentAppFixture
{
protected:
  void SetUp() override
  {
    agent_settings().setLanguage("English");
    ASSERT_TRUE(agent_init_locale());
    agent_menu_order_init();
  }
};

TEST_F(AgentMenuItemTest, anItemStartsTheLauncherOfItsFolderAndABadIndexIsLogged)
{
  const std::string first = addGame("a", "zq");
  const std::string second = addGame("b", "zq");
  const std::string other = addGame("c", "galeward");
  AgentApp app;
  ASSERT_TRUE(app.startChecks());
  // 0x8141 is order 1, zq, and index 1, the second of its folders in map order. The targets have
  // to be loaded by then, which startChecks() does.
  app.runMenuItem(0x8141);
  ASSERT_TRUE(waitLauncherRecord(second));
  EXPECT_EQ(launcherRecord(first), "");
  EXPECT_EQ(launcherRecord(other), "");
  // Index 2 is one past the last of zq's two folders, so it is logged and starts nothing.
  app.runMenuItem(0x8142);
  EXPECT_TRUE(log_.contains("Wrong target index 2 for project zq"));
  app.onUserMessage(0x8100 + 40 * 64, 0, 0); // no project with that order: nothing
  app.onUserMessage(0x8008, 0, 0);
  app.onUserMessage(0x80ff, 0, 0);
  EXPECT_EQ(launcherRecord(first), "");
  EXPECT_EQ(launcherRecord(other), "");
}
} // namespace
