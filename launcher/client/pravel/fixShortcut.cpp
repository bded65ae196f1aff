// Repairing the launcher's shortcuts: desktop entries in the user's applications folder (the start
// menu) and on the desktop whose program lies in the launcher folder but is not the launcher executable
// (it was renamed by the update).
#include "pravel/updatingJob.h"

#include "pravel/programState.h"
#include "pravel/stats.h"

#include "tessor2/base/tsDesktopEntry.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsString.h"

#include <cerrno>

namespace pravel
{
namespace
{
// The lines of a desktop entry file and where the keys that name the program are.
struct DesktopEntry
{
  std::vector<std::string> lines;
  int exec = -1;
  int tryExec = -1;
  int icon = -1;
};

std::string key_of(const std::string &line)
{
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : tsTrim(line.substr(0, eq));
}

// The decoded value of a "Key=value" line.
std::string value_of(const std::string &line)
{
  std::string_view v(line);
  v.remove_prefix(line.find('=') + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  return tsDesktopUnescapeString(v);
}

// False when the text has no Exec key in its "Desktop Entry" group.
bool parse_entry(const std::string &text, DesktopEntry &entry)
{
  entry.lines = tsSplit(text, '\n');
  bool inMainGroup = false;
  for (int i = 0; i < int(entry.lines.size()); i++)
  {
    const std::string line = tsTrim(entry.lines[i]);
    if (!line.empty() && line[0] == '[')
    {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const std::string key = key_of(line);
    if (key == "Exec" && entry.exec < 0)
      entry.exec = i;
    else if (key == "TryExec" && entry.tryExec < 0)
      entry.tryExec = i;
    else if (key == "Icon" && entry.icon < 0)
      entry.icon = i;
  }
  return entry.exec >= 0;
}

void set_value(DesktopEntry &entry, int line, const std::string &value)
{
  entry.lines[line] = key_of(entry.lines[line]) + "=" + tsDesktopEscapeString(value);
}
} // namespace

bool pravel_path_is_inside(const std::string &folder, const std::string &path)
{
  return !folder.empty() && (path == folder || tsSysPathIsBelow(path, folder));
}

void UpdatingJob::fixShortcut(const std::string &relPath, bool desktop)
{
  ProgramState &st = state();
  const char *name = desktop ? "desktop" : "start menu";
  if (relPath.empty())
  {
    tsLog("Warning: Shortcut name for %s was not provided. Can't fix shortcut.", name);
    return;
  }
  if (st.execPath.empty())
  {
    tsLog("Gui app exe relative path is unknown, cannot fix shortcut.");
    return;
  }
  std::string rel = tsPathInit(relPath);
  if (!tsPathIsConfined(rel))
  {
    tsLog("Warning: Shortcut name for %s leads outside its folder: %s. Can't fix shortcut.", name,
          relPath.c_str());
    return;
  }
  // The start menu is the user's applications folder; shortcuts are desktop entries there.
  const std::string folder = desktop ? tsXdgDesktopDir() : tsXdgDataHome();
  if (folder.empty())
  {
    tsLog("Warning: Failed to query path to %s %s, result: %d", name, desktop ? "" : "programs group", -1);
    return;
  }
  tsPathSetExtension(rel, "desktop");
  // The folder as the environment names it; the name below it is the package's, in the library's form.
  const std::string file = tsSysPathJoin(desktop ? folder : tsSysPathJoin(folder, "applications"), rel);

  std::vector<uint8_t> bytes;
  DesktopEntry entry;
  if (!tsReadFile(file, bytes) || !parse_entry(std::string(bytes.begin(), bytes.end()), entry))
  {
    tsLog("Warning: failed to read file via IPersistFile interface: %s; result: %d", file.c_str(), errno);
    tsLog("Perhaps there is no link to the launcher in user %s, or it is not at the %s", name, file.c_str());
    return;
  }
  std::string program, rest;
  const std::string exec = value_of(entry.lines[entry.exec]);
  tsDesktopExecProgram(exec, program, rest);
  // The program as the entry names it: a '\\' in its path is part of a name.
  const std::string target = tsSysPathInit(program);
  tsLog("Found a shortcut in %s: %s", name, file.c_str());
  tsLog("The shortcut is targeted on: %s", target.c_str());
  tsLog("Current pravel directory is: %s", launcherFolder.c_str());

  if (!pravel_path_is_inside(launcherFolder, target))
  {
    tsLog("Shortcut is targeted to another directory. Perhaps it is a different installation. Will do "
          "nothing with "
          "it.");
    return;
  }
  const std::string relTarget(tsSysPathBelow(target, launcherFolder));
  tsLog("Currently shortcut targets %s while actual launcher executable is %s", relTarget.c_str(),
        st.execPath.c_str());
  // The very file: another spelling of its path names another file.
  if (relTarget == st.execPath)
  {
    tsLog("The shortcut is fine, no need to fix it.");
    return;
  }

  send_stat("found_broken_shortcut");
  const std::string newTarget = tsSysPathJoin(launcherFolder, st.execPath);
  tsLog("Will change shortcut to target %s", newTarget.c_str());
  set_value(entry, entry.exec, tsDesktopExecQuote(newTarget) + rest);
  // The test for the program and an icon taken from the old program follow it.
  for (int line : {entry.tryExec, entry.icon})
    if (line >= 0 && tsSysPathInit(value_of(entry.lines[line])) == target) set_value(entry, line, newTarget);
  std::string text;
  for (const std::string &line : entry.lines) text += line + "\n";
  if (!tsWriteTextFile(file, text, TsWriteMode::Atomic))
  {
    tsLog("Warning: failed to save file via IPersistFile interface: %s", file.c_str());
    send_stat("failed_to_fix_shortcut");
  }
}
} // namespace pravel
