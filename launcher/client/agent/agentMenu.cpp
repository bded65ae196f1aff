/*
 * Builds the tray menu as plain data and ties each game entry to an item number that can be
 * decoded again later. The link between the two is one process-wide map from project name to order
 * number, filled from the loaded texts and extended whenever an unlisted project is asked for.
 * Building a menu assigns numbers through that map and decoding a chosen item searches it, so
 * refilling it between the two can change what a number means. The map has no lock.
 */
#include "agent/agentMenu.h"
#include "agent/agentApp.h"
#include "agent/agentLocale.h"

#include <glib.h>

#include <cstring>
#include <map>

namespace
{
// Project names compared byte-wise in lower case.
struct NoCaseLess
{
  // Equivalence under this order is also the map's notion of the same project: "Abc" and "abc"
  // share one entry, which keeps the spelling inserted first.
  bool operator()(const std::string &a, const std::string &b) const
  {
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

std::map<std::string, unsigned, NoCaseLess> &menu_order()
{
  static std::map<std::string, unsigned, NoCaseLess> order;
  return order;
}

std::string text_or_key(const std::string &key, const std::string &fallback)
{
  const char *text = agent_text(key.c_str());
  // A result equal to the key counts as no text, just like an empty one.
  return (!*text || key == text) ? fallback : text;
}

size_t utf8_chars(const std::string &s)
{
  return g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size()));
}

// The last `chars` characters of s.
std::string utf8_tail(const std::string &s, size_t chars)
{
  // Counting in characters rather than bytes keeps the cut from landing inside a multi-byte UTF-8
  // sequence.
  const size_t total = utf8_chars(s);
  if (chars >= total) return s;
  const char *start = g_utf8_offset_to_pointer(s.c_str(), static_cast<glong>(total - chars));
  return std::string(start);
}
AgentMenuItem separator()
{
  AgentMenuItem item;
  item.kind = AgentMenuItem::SEPARATOR;
  return item;
}
} // namespace

void agent_menu_order_init()
{
  auto &order = menu_order();
  order.clear();
  for (unsigned i = 0;; ++i)
  {
    const std::string key = "menu/order" + std::to_string(i);
    const char *text = agent_text(key.c_str());
    if (!*text || key == text) break;
    // The size before insertion is the next free number. A name listed twice keeps its first
    // number and uses up none, so the numbers stay without gaps.
    order.emplace(text, static_cast<unsigned>(order.size()));
  }
}

unsigned agent_project_order(const std::string &project)
{
  auto &order = menu_order();
  // emplace leaves an existing entry alone and returns it, so this one call both looks up and
  // registers.
  return order.emplace(project, static_cast<unsigned>(order.size())).first->second;
}

unsigned agent_project_menu_base(const std::string &project)
{
  return kAgentMenuFirstItem + agent_project_order(project) * kAgentMenuProjectItems;
}

void agent_menu_item_project(unsigned item, std::string &project, unsigned &index)
{
  // The mask works because 64 is a power of two and 0x8100 is a multiple of it: 0x8141 gives index
  // 1, and below (0x8141 - 0x8100) / 64 gives order 1.
  index = item & (kAgentMenuProjectItems - 1);
  project.clear();
  if (item < kAgentMenuFirstItem) return;
  const unsigned wanted = (item - kAgentMenuFirstItem) / kAgentMenuProjectItems;
  for (const auto &entry : menu_order())
    if (entry.second == wanted) project = entry.first;
}

std::string agent_game_title(const std::string &project)
{
  const std::string key = "game/" + project;
  return text_or_key(key, "").empty() ? std::string() : key;
}

std::string agent_shorten_path(const std::string &path, size_t maxChars)
{
  if (utf8_chars(path) <= maxChars) return path;
  // "/home" and "folder" of "/home/u/games/folder"; without a middle to leave out only the tail stays.
  const size_t lastSep = path.find_last_of('/');
  const std::string last = lastSep == std::string::npos ? path : path.substr(lastSep + 1);
  // Leading slashes are skipped, so for "/home/u/games/folder" the search starts at 1 and finds
  // the slash at 5.
  const size_t firstEnd = path.find('/', path.find_first_not_of('/'));
  if (lastSep != std::string::npos && firstEnd < lastSep)
  {
    const std::string first = path.substr(0, firstEnd);
    const size_t fixed = utf8_chars(first) + 5; // "/.../"
    // With 60 characters allowed, "/home" and the five of "/.../" take 10 and leave 50 for the end
    // of the last component.
    if (fixed < maxChars) return first + "/.../" + utf8_tail(last, maxChars - fixed);
  }
  return "..." + utf8_tail(last, maxChars > 3 ? maxChars - 3 : 0);
}

std::vector<AgentMenuItem> agent_menu_model(const AgentTargetMap &targets)
{
  std::vector<AgentMenuItem> menu;
  if (!targets.empty())
  {
    // Project groups in menu order, each keeping its entries in map order.
    std::map<unsigned, std::pair<std::string, std::vector<const AgentTargetMap::value_type *>>> groups;
    for (const auto &entry : targets)
    {
      // Keyed by order number, so walking the map yields menu order without a sort. An unknown
      // project gets its number here.
      auto &group = groups[agent_project_order(entry.second.project)];
      if (group.first.empty()) group.first = entry.second.project;
      group.second.push_back(&entry);
    }
    for (const auto &[order, group] : groups)
    {
      const std::string &project = group.first;
      const unsigned base = kAgentMenuFirstItem + order * kAgentMenuProjectItems;
      const std::string titleKey = agent_game_title(project);
      AgentMenuItem item;
      item.text = titleKey.empty() ? project : agent_text(titleKey.c_str());
      item.icon = group.second.front()->second.icon;
      if (group.second.size() == 1)
        item.id = base;
      else
      {
        item.kind = AgentMenuItem::SUBMENU;
        // A 65th folder would get the number of the next project's first entry: for order 0,
        // 0x8100 + 64 is 0x8140, which belongs to order 1.
        for (size_t i = 0; i < group.second.size() && i < kAgentMenuProjectItems; ++i)
        {
          AgentMenuItem folder;
          folder.id = base + static_cast<unsigned>(i);
          folder.text = "[" + agent_shorten_path(group.second[i]->first) + "]";
          folder.icon = group.second[i]->second.icon;
          item.items.push_back(std::move(folder));
        }
      }
      menu.push_back(std::move(item));
    }
    menu.push_back(separator());
  }
  AgentMenuItem settings;
  settings.id = AGENT_MSG_SETTINGS;
  settings.text = agent_text("menu/settings");
  menu.push_back(std::move(settings));
  menu.push_back(separator());
  AgentMenuItem exit;
  exit.id = AGENT_MSG_EXIT;
  exit.text = agent_text("menu/exit");
  menu.push_back(std::move(exit));
  return menu;
}
