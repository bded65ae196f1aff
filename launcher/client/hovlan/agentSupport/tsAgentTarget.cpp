// Target files: their name and text, adding and removing one, and the purge of a fresh installation.
#include "hovlan/agentSupport/tsAgent.h"

#include "hovlan/agentSupport/internal/agentLock.h"
#include "hovlan/agentSupport/internal/agentSupportHooks.h"
#include "hovlan/agentSupport/tsAgentPlaces.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdDigest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using agent_support_internal::AgentLock;

namespace
{
// A value a one-line BLK string can carry: the reader ends such a string at a line break or a zero byte.
bool fits_one_line(const std::string &value)
{
  return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void add_line(std::string &text, const char *key, const std::string &value)
{
  if (!text.empty()) text += '\n';
  text += key;
  text += ":t=\"";
  text += tsBlkEscape(value);
  text += '"';
}

// The target file of the folder (empty: the launcher's folder), in the targets folder.
std::string target_file(const std::string &targets, const std::string &folder)
{
  return tsSysPathJoin(targets, tsAgentTargetFileName(folder));
}

std::string folder_or_launcher(const std::string &folder)
{
  return folder.empty() ? agent_support_internal::launcher_folder() : tsSysPathInit(folder);
}

// Whether the file is a regular file holding exactly the text (a FIFO or device is never opened).
bool file_holds(const std::string &file, const std::string &text)
{
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != text.size())
    return false;
  std::vector<uint8_t> bytes;
  return tsReadFile(file, bytes) && std::equal(bytes.begin(), bytes.end(), text.begin(), text.end());
}
} // namespace

std::string tsBlkEscape(const std::string &value)
{
  std::string out;
  out.reserve(value.size());
  for (char c : value)
  {
    if (c == '~' || c == '"') out += '~';
    out += c;
  }
  return out;
}

std::string tsAgentTargetFileName(const std::string &folder)
{
  return tsdSha1Hex(tsSysPathInit(folder)) + ".blk";
}

TsSysPathSet tsAgentListTargets(const std::string &folder, TsSysPathSet *others)
{
  TsSysPathSet targets;
  for (const std::string &file : tsListFiles(folder, "*.blk", false))
  {
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      targets.insert(file);
    else if (others)
      others->insert(file);
  }
  return targets;
}

bool tsAgentTargetText(const std::string &folder, const std::string &project, const std::string &execute,
                       const std::string &tag, const std::string &params, std::string &text)
{
  for (const std::string *value : {&folder, &project, &execute, &tag, &params})
    if (!fits_one_line(*value)) return false;
  text.clear();
  add_line(text, "folder", folder);
  add_line(text, "project", project);
  add_line(text, "execute", execute);
  add_line(text, "bg_parameter", kAgentBackgroundParameter);
  if (!tag.empty()) add_line(text, "tag", tag);
  if (!params.empty()) add_line(text, "params", params);
  return true;
}

bool tsAgentAddTarget(const std::string &project, const std::string &folder, const std::string &tag,
                      const std::string &params, const std::string &language,
                      const std::vector<std::string> &environment)
{
  if (project.empty()) return false;
  const std::string gameFolder = folder_or_launcher(folder);
  if (!tsIsFolder(gameFolder))
  {
    tsLog("Folder %s doesn't exist", gameFolder.c_str());
    return false;
  }
  std::string targets;
  if (!tsAgentTargetsFolder(targets) || !tsCreateFolderTree(targets)) return false;
  AgentLock lock;
  if (!lock.acquire()) return false;

  const std::string file = target_file(targets, gameFolder);
  const std::string execute = agent_support_internal::launcher_path();
  std::string text;
  if (!tsAgentTargetText(gameFolder, project, execute, tag, params, text))
  {
    tsLog("Couldn't write %s", file.c_str());
    return false;
  }
  // A registration that changes nothing leaves the file as it is: the agent takes a target file with a
  // new time for a new target, to be checked at once, and the launcher registers its game at every
  // start.
  if (file_holds(file, text))
  {
    tsLog("Vornak.Net Agent target config %s is up to date", file.c_str());
  }
  else
  {
    if (!tsWriteTextFile(file, text, TsWriteMode::Atomic))
    {
      tsLog("Couldn't write %s", file.c_str());
      return false;
    }
    tsLog("Saved Vornak.Net Agent target config %s", file.c_str());
  }
  tsLog("Target folder %s", gameFolder.c_str());
  tsLog("Project %s %s. Run %s %s for update", project.c_str(), tag.c_str(), execute.c_str(), params.c_str());
  agent_support_internal::after_target_written();

  tsAgentBroadcastReload();
  tsAgentRun(language, file, environment);
  return true;
}

bool tsAgentRemoveTarget(const std::string &folder)
{
  std::string targets;
  if (!tsAgentTargetsFolder(targets)) return false;
  AgentLock lock;
  if (!lock.acquire()) return false;
  const std::string file = target_file(targets, folder_or_launcher(folder));
  if (tsPathExists(file))
  {
    if (!tsDeleteFile(file))
    {
      tsLog("Couldn't remove Vornak.Net Agent target config %s", file.c_str());
      return false;
    }
    tsLog("Removed Vornak.Net Agent target config %s", file.c_str());
  }
  tsAgentNotifyTargetsChanged();
  return true;
}

bool tsAgentRemoveObsoleteTargets(const std::string &keepFile)
{
  std::string targets;
  if (!tsAgentTargetsFolder(targets)) return false;
  AgentLock lock;
  if (!lock.acquire()) return false;
  if (!tsIsFolder(targets))
  {
    tsLog("Folder %s doesn't exist", targets.c_str());
    return true;
  }
  for (const std::string &file : tsListFiles(targets, "*.*", false))
  {
    if (file == tsSysPathInit(keepFile)) continue;
    if (tsDeleteFile(file))
      tsLog("Obsolete update target %s removed", file.c_str());
    else
      tsLog("Couldn't remove obsolete update target %s", file.c_str());
  }
  return true;
}
