#include "tessor2/downloader/tsdLauncherFolder.h"

#include "tessor2/base/tsSysPath.h"

#include <sys/stat.h>

namespace
{
// How a name of the list matches the first component of a path below the launcher's folder.
enum class Match
{
  File,   // the entry itself only
  Folder, // the entry and everything below it
  Prefix, // every entry of the folder whose name begins so
};

struct LauncherName
{
  const char *name;
  Match match;
};

// The one list of the launcher's entries in its folder.
constexpr LauncherName kLauncherNames[] = {
    // The installed launcher folder.
    {"hovlan", Match::File},
    {"scapp.zip", Match::File},
    {"pageext", Match::Folder},
    {"tresk", Match::File},
    {"vnagent", Match::File},
    {"vnagent.png", Match::File},
    {"vnagent-tray.png", Match::File},
    {"deployment.blk", Match::File},
    {"dumpsend", Match::File},
    // The launcher: its dated logs, its settings (with the copies of unreadable ones and a save's
    // temporary file) and the marker that holds game updates off.
    {".launcher_log", Match::Folder},
    {"settings.blk", Match::File},
    {"settings.blk.", Match::Prefix},
    {"ignoreGameUpdate", Match::File},
    // The self-updater: its logs, its staging folder, the package description of an update and the
    // marker files of its hand-over with the launcher.
    {".pravel_logs", Match::Folder},
    {"update", Match::Folder},
    {"package.blk", Match::File},
    {"launcher_restart.rq", Match::File},
    {"pravel.failed", Match::File},
    {"ignoreLauncherUpdate", Match::File},
    {"matchingDevMode", Match::File},
    {"matchingDevStableMode", Match::File},
    {"updateLoop_Wq7dLm3e", Match::File},
    // The agent, when it runs from the launcher's folder: its dated logs.
    {".vnagent_log", Match::Folder},
};

bool isRegularFile(const std::string &path)
{
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

bool tsdFolderHoldsLauncher(const std::string &folder)
{
  return isRegularFile(tsSysPathJoin(folder, "hovlan")) || isRegularFile(tsSysPathJoin(folder, "scapp.zip"));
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
    case Match::File:
      if (!deeper && first == entry.name) return true;
      break;
    case Match::Folder:
      if (first == entry.name) return true;
      break;
    case Match::Prefix:
      if (!deeper && first.starts_with(entry.name)) return true;
      break;
    }
  }
  return false;
}
