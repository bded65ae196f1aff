// Target files: their name and text, adding and removing one, and the purge of a fresh installation.
#include "hovlan/agentSupport/tsAgent.h"

#include "hovlan/agentSupport/internal/agentLock.h"
#include "hovlan/agentSupport/internal/agentSupportHooks.h"
#include "hovlan/agentSupport/tsAgentPlaces.h"

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdDigest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <utility>
#include <vector>

using agent_support_internal::AgentLock;

namespace
{
// What in a value a one-line BLK string cannot carry (the reader ends such a string at a line break or
// a zero byte); null when nothing.
const char *unfit_in_one_line(const std::string &value)
{
  const size_t at = value.find_first_of(std::string("\r\n\0", 3));
  if (at == std::string::npos) return nullptr;
  return value[at] == '\0' ? "a zero byte" : "a line break";
}

// A value as a reason shows it: line breaks and zero bytes as "\n", "\r" and "\0", on one line.
std::string shown(const std::string &value)
{
  std::string out;
  for (const char c : value)
    out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\0' ? "\\0" : std::string(1, c);
  return out;
}

// Tells why (when asked) and logs it after the line: "<line>: <why>".
bool refuse(std::string *whyNot, const std::string &line, const std::string &why)
{
  tsLog("%s: %s", line.c_str(), why.c_str());
  if (whyNot) *whyNot = why;
  return false;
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
                       const std::string &tag, const std::string &params, std::string &text,
                       std::string *whyNot)
{
  const std::pair<const char *, const std::string *> values[] = {{"the name of the game folder", &folder},
                                                                 {"the project name", &project},
                                                                 {"the launcher's path", &execute},
                                                                 {"the tag", &tag},
                                                                 {"the parameters", &params}};
  for (const auto &[what, value] : values)
    if (const char *unfit = unfit_in_one_line(*value))
    {
      if (whyNot)
        *whyNot = std::string(what) + " " + shown(*value) + " holds " + unfit +
                  ", which the agent's target file cannot carry";
      return false;
    }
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
                      const std::vector<std::string> &environment, std::string *whyNot)
{
  if (project.empty()) return refuse(whyNot, "Couldn't add a target", "the game has no project name");
  const std::string gameFolder = folder_or_launcher(folder);
  if (!tsIsFolder(gameFolder))
  {
    tsLog("Folder %s doesn't exist", shown(gameFolder).c_str());
    if (whyNot) *whyNot = "the game folder " + shown(gameFolder) + " does not exist";
    return false;
  }
  std::string targets;
  if (!tsAgentTargetsFolder(targets))
    return refuse(whyNot, "Couldn't add a target", "the user's data folder is not known or cannot be made");
  if (!tsCreateFolderTree(targets))
    return refuse(whyNot, "Couldn't add a target",
                  "the folder " + targets + " cannot be made: " + strerror(errno));
  AgentLock lock;
  if (!lock.acquire())
    return refuse(whyNot, "Couldn't add a target",
                  "the agent's lock file cannot be taken: " + std::string(strerror(errno)));

  const std::string file = target_file(targets, gameFolder);
  const std::string execute = agent_support_internal::launcher_path();
  std::string text, unfit;
  if (!tsAgentTargetText(gameFolder, project, execute, tag, params, text, &unfit))
    return refuse(whyNot, "Couldn't write " + file, unfit);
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
      return refuse(whyNot, "Couldn't write " + file,
                    "the file " + file + " cannot be written: " + strerror(errno));
    tsLog("Saved Vornak.Net Agent target config %s", file.c_str());
  }
  tsLog("Target folder %s", gameFolder.c_str());
  tsLog("Project %s %s. Run %s %s for update", project.c_str(), tag.c_str(), execute.c_str(), params.c_str());
  agent_support_internal::after_target_written();

  tsAgentBroadcastReload();
  tsAgentRun(language, file, environment);
  return true;
}

bool tsAgentRemoveTarget(const std::string &folder, std::string *whyNot)
{
  std::string targets;
  if (!tsAgentTargetsFolder(targets))
    return refuse(whyNot, "Couldn't remove a target", "the user's data folder is not known or cannot be made");
  AgentLock lock;
  if (!lock.acquire())
    return refuse(whyNot, "Couldn't remove a target",
                  "the agent's lock file cannot be taken: " + std::string(strerror(errno)));
  const std::string file = target_file(targets, folder_or_launcher(folder));
  if (tsPathExists(file))
  {
    if (!tsDeleteFile(file))
      return refuse(whyNot, "Couldn't remove Vornak.Net Agent target config " + file,
                    "the file " + file + " cannot be removed: " + strerror(errno));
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
  // Listed and deleted through one descriptor of the folder.
  TsHeldFolder held(targets);
  for (const std::string &file : held.listFiles("*.*", false))
  {
    if (file == tsSysPathInit(keepFile)) continue;
    if (held.deleteFile(file))
      tsLog("Obsolete update target %s removed", file.c_str());
    else
      tsLog("Couldn't remove obsolete update target %s", file.c_str());
  }
  return true;
}
