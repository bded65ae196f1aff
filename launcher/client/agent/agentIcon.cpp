/*
 * Finds a launcher's icon by its executable's file name and loads it at menu size. A PNG beside
 * the executable wins; otherwise the theme folders are tried in order, each through all its sizes
 * before the next folder. The first file that loads ends the search.
 */
#include "agent/agentIcon.h"

#include "tessor2/base/tsDesktopEntry.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsString.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <vector>

namespace
{
constexpr int kIconSize = 16;

AgentIcon load_png(const std::string &path)
{
  if (!tsPathExists(path) || tsIsFolder(path)) return nullptr;
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), kIconSize, kIconSize, nullptr);
  if (!pixbuf) return nullptr;
  // The deleter drops the reference that loading gave, so the pixbuf is released with the last
  // AgentIcon.
  return AgentIcon(pixbuf, [](GdkPixbuf *p) { g_object_unref(p); });
}

// The folders of the hicolor theme, most personal first.
std::vector<std::string> theme_folders()
{
  std::vector<std::string> folders;
  const std::string home = tsXdgDataHome();
  if (!home.empty()) folders.push_back(home + "/icons/hicolor");
  const char *dirs = getenv("XDG_DATA_DIRS");
  // An unset or empty variable falls back to the two standard folders; relative entries are
  // skipped, as they would depend on the working directory.
  for (const std::string &dir : tsSplit(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ':'))
    if (!dir.empty() && dir[0] == '/') folders.push_back(dir + "/icons/hicolor");
  return folders;
}
} // namespace

AgentIcon agent_icon(const std::string &executable)
{
  const std::string name = tsSysPathGetFileName(executable);
  if (name.empty()) return nullptr;
  const std::string png = name + ".png";
  if (AgentIcon beside = load_png(tsSysPathJoin(tsSysPathGetParent(executable), png))) return beside;
  static const char *const sizes[] = {"16x16", "22x22", "24x24", "32x32", "48x48"};
  for (const std::string &theme : theme_folders())
    for (const char *size : sizes)
      if (AgentIcon icon = load_png(theme + "/" + size + "/apps/" + png)) return icon;
  return nullptr;
}
