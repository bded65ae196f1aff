// The tray menu's model: the project order taken from the LOCALE table, the item numbers of the game
// entries and the menu itself as plain data (games, "Details...", "Exit"), which the tray host draws.
//
//   agent_menu_order_init();                        // after the texts are loaded
//   std::vector<AgentMenuItem> menu = agent_menu_model(app.targets());
//   std::string project; unsigned index;
//   agent_menu_item_project(0x8141, project, index); // "zq", 1
#pragma once

#include "agent/agentTarget.h"

#include <string>
#include <vector>

// The first item number of the game entries; each project owns kAgentMenuProjectItems numbers from
// 0x8100 + its order × kAgentMenuProjectItems.
inline constexpr unsigned kAgentMenuFirstItem = 0x8100;
inline constexpr unsigned kAgentMenuProjectItems = 64;
// The longest folder text of a submenu entry, in characters.
inline constexpr size_t kAgentMenuPathChars = 60;

// Fills the project order from the keys "menu/order0", "menu/order1", ... of the loaded texts, up to the
// first that is missing or empty; the orders known before are forgotten. UI thread.
void agent_menu_order_init();
// The project's menu order (names compared without letter case); an unknown project gets the next free
// number, so unknown projects follow the listed ones in the order they are first met. UI thread.
unsigned agent_project_order(const std::string &project);
// The item number of the project's first entry: kAgentMenuFirstItem + order × kAgentMenuProjectItems.
unsigned agent_project_menu_base(const std::string &project);
// Decodes an item number: index = its low six bits, project = the project of its order as first met
// (empty when no project has that order). UI thread.
void agent_menu_item_project(unsigned item, std::string &project, unsigned &index);
// The LOCALE key "game/<project>" when the texts hold a non-empty text for it, else empty.
std::string agent_game_title(const std::string &project);

// The path in at most maxChars characters: as it is when it fits, else its first and last components
// with "..." between (the last one cut at its front when even that is too long).
std::string agent_shorten_path(const std::string &path, size_t maxChars = kAgentMenuPathChars);

// One entry of the tray menu.
struct AgentMenuItem
{
  enum Kind
  {
    ITEM,      // a command: its number is posted to the agent window when chosen
    SUBMENU,   // the entries in `items`
    SEPARATOR,
  };
  Kind kind = ITEM;
  unsigned id = 0;   // ITEM: the message number
  std::string text;  // ITEM, SUBMENU: the label
  AgentIcon icon;    // the launcher's icon (game entries; may be null)
  std::vector<AgentMenuItem> items;
};

// The tray menu for the targets: the games grouped by project in menu order (a project with one folder
// is one item titled with its "game/<project>" text or else its name; one with several folders is a
// submenu of "[shortened folder]" items in map order, the first kAgentMenuProjectItems only), then a
// separator when there were games, "menu/settings" (0x8002), a separator and "menu/exit" (0x8001).
// UI thread (texts and project order).
std::vector<AgentMenuItem> agent_menu_model(const AgentTargetMap &targets);
