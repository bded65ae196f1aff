#include "tessor2/downloader/tsdLauncherFolder.h"

#include "tessor2/base/tsSysPath.h"

#include <sys/stat.h>

namespace
{
// How a name of the list matches the first component of a path below the launcher's folder.
enum class NameMatch
{
  File,   // the entry itself only
  Folder, // the entry and everything below it
  Prefix, // every entry of the folder whose name begins so
};

struct LauncherName
{
  const char *name;
  NameMatch match;
};

// The one list of the launcher's entries in its folder.
constexpr LauncherName kLauncherNames[] = {
    // The installed launcher folder.
    {"hovlan", NameMatch::File},
    {"scapp.zip", NameMatch::File},
    {"pageext", NameMatch::Folder},
    {"tresk", NameMatch::File},
    {"vnagent", NameMatch::File},
    {"vnagent.png", NameMatch::File},
    {"vnagent-tray.png", NameMatch::File},
    {"deployment.blk", NameMatch::File},
    {"dumpsend", NameMatch::File},
    // The launcher: its dated logs, its settings (with the copies of unreadable ones and a save's
    // temporary file) and the marker that holds game updates off.
    {".launcher_log", NameMatch::Folder},
    {"settings.blk", NameMatch::File},
    {"settings.blk.", NameMatch::Prefix},
    {"ignoreGameUpdate", NameMatch::File},
    // The self-updater: its logs, its staging folder, the package description of an update and the
    // marker files of its hand-over with the launcher.
    {".pravel_logs", NameMatch::Folder},
    {"update", NameMatch::Folder},
    {"package.blk", NameMatch::File},
    {"launcher_restart.rq", NameMatch::File},
    {"pravel.failed", NameMatch::File},
    {"ignoreLauncherUpdate", NameMatch::File},
    {"matchingDevMode", NameMatch::File},
    {"matchingDevStableMode", NameMatch::File},
    {"updateLoop_Wq7dLm3e", NameMatch::File},
    // The agent, when it runs from the launcher's folder: its dated logs.
    {".vnagent_log", NameMatch::Folder},
};

bool isRegularFileAt(const std::string &path)
{
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

bool tsdFolderHoldsLauncher(const std::string &folder)
{
  return isRegularFileAt(tsSysPathJoin(folder, "hovlan")) ||
         isRegularFileAt(tsSysPathJoin(folder, "scapp.zip"));
}

bool tsdIsLauncherFile(std::string_view folder, std::string_view path)
{
  const std::string_view below = tsSysPathBelow(path, folder);
  if (below.empty()) return false;
  const size_t slash = below.find('/');
  const std::string_view first = below.substr(0, slash);
  const bool deeper = slash != std::string_view::npos;
  for (const LauncherName &entry : kLauncherNames)
  {
    switch (entry.match)
    {
    case NameMatch::File:
      if (!deeper && first == entry.name) return true;
      break;
    case NameMatch::Folder:
      if (first == entry.name) return true;
      break;
    case NameMatch::Prefix:
      if (!deeper && first.starts_with(entry.name)) return true;
      break;
    }
  }
  return false;
}
