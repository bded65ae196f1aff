// Installing the agent and its crash-report sender from the launcher's folder.
#include "hovlan/agentSupport/tsAgent.h"

#include "hovlan/agentSupport/internal/agentLock.h"
#include "hovlan/agentSupport/internal/agentSupportHooks.h"
#include "hovlan/agentSupport/tsAgentPlaces.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsDesktopEntry.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFileVersion.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdFiles.h"
#include "vnfs/atomicWrite.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char kAgentFile[] = "vnagent";
constexpr char kSenderFile[] = "dumpsend";

std::string from_launcher_folder(const char *name)
{
  return tsSysPathJoin(agent_support_internal::launcher_folder(), name);
}

// Copies a program, overwriting the target, and makes the copy executable: 0755 less the umask, whatever
// bits the launcher's file came with.
bool copy_program(const std::string &source, const std::string &target)
{
  if (!tsCopyFile(source, target, true) || ::chmod(target.c_str(), 0755 & ~vnfs::process_umask()) != 0)
  {
    tsLog("Couldn't copy %s to %s", source.c_str(), target.c_str());
    return false;
  }
  return true;
}

// The agent's icons, drawn beside the launcher's programs, and their size folders in the icon theme.
constexpr struct
{
  const char *file;
  const char *size;
} kAgentIcons[] = {{"vnagent.png", "48x48"}, {"vnagent-tray.png", "22x22"}};

// Copies each icon into the user's hicolor theme unless the same bytes are there already.
void install_icons()
{
  const std::string data = tsXdgDataHome();
  if (data.empty()) return;
  for (const auto &icon : kAgentIcons)
  {
    const std::string source = from_launcher_folder(icon.file);
    std::vector<uint8_t> bytes, installed;
    if (!tsReadFile(source, bytes))
    {
      tsLog("File %s doesn't exist", source.c_str());
      continue;
    }
    const std::string target = data + "/icons/hicolor/" + icon.size + "/apps/" + icon.file;
    if (tsReadFile(target, installed) && installed == bytes) continue;
    if (!tsCopyFile(source, target, true)) tsLog("Couldn't copy %s to %s", source.c_str(), target.c_str());
  }
}

bool read_version(const std::string &path, TsFileVersion &version)
{
  if (tsGetFileVersion(path, version)) return true;
  tsLog("Couldn't get version of %s", path.c_str());
  return false;
}

bool version_less(const TsFileVersion &a, const TsFileVersion &b)
{
  if (a.major != b.major) return a.major < b.major;
  if (a.minor != b.minor) return a.minor < b.minor;
  return a.build < b.build;
}

// The files that go with the agent, kept current whether or not the agent itself was replaced. Both are
// tried, so a failed sender copy never leaves the agent asking another deployment's hosts.
bool keep_companions_current(const std::string &agentPath)
{
  const bool sender = tsAgentCopyIfDiffers(agentPath);
  const bool deployment = tsAgentCopyDeployment(agentPath);
  return sender && deployment;
}
} // namespace

bool tsAgentIsOlder(const std::string &source, const std::string &installed)
{
  TsFileVersion src, inst;
  if (!read_version(source, src) || !read_version(installed, inst)) return true;
  const bool older = version_less(inst, src);
  tsLog(
      older ? "%s %u.%u.%u seems older than %s %u.%u.%u" : "%s %u.%u.%u seems same or newer than %s %u.%u.%u",
      installed.c_str(), inst.major, inst.minor, inst.build, source.c_str(), src.major, src.minor, src.build);
  return older;
}

bool tsAgentCopyIfDiffers(const std::string &agentPath)
{
  const std::string source = from_launcher_folder(kSenderFile);
  if (!tsPathExists(source))
  {
    tsLog("File %s doesn't exist", source.c_str());
    return true;
  }
  const std::string folder = tsSysPathGetParent(agentPath);
  const std::string target = tsSysPathJoin(folder, kSenderFile);
  if (tsPathExists(target))
  {
    const int64_t targetSize = tsGetFileSize(target);
    const int64_t sourceSize = tsGetFileSize(source);
    if (targetSize == sourceSize) return true;
    tsLog("%s size %lld differs from %s size %lld", target.c_str(), (long long)targetSize, source.c_str(),
          (long long)sourceSize);
    if (!tsdMoveToObsolete(target, folder)) return false;
  }
  return copy_program(source, target);
}

bool tsAgentCopyDeployment(const std::string &agentPath)
{
  const std::string source = from_launcher_folder(kDeploymentFileName);
  if (!tsPathExists(source))
  {
    tsLog("File %s doesn't exist", source.c_str());
    return true;
  }
  const std::string target = tsSysPathJoin(tsSysPathGetParent(agentPath), kDeploymentFileName);
  std::vector<uint8_t> bytes, installed;
  if (tsReadFile(source, bytes))
  {
    if (tsReadFile(target, installed) && installed == bytes) return true;
    // The agent reads it once at its start: it must never find half a file.
    if (tsWriteFile(target, bytes, TsWriteMode::Atomic))
    {
      tsLog("Copied %s to %s", source.c_str(), target.c_str());
      return true;
    }
  }
  tsLog("Couldn't copy %s to %s", source.c_str(), target.c_str());
  return false;
}

void tsAgentWriteDefaultLanguage(const std::string &language)
{
  if (language != "English" && language != "Russian")
  {
    tsLog("Language %s can't be set as default for %s", language.c_str(), kAgentFile);
    return;
  }
  std::string path;
  if (!tsAgentSettingsPath(path) || tsPathExists(path) || !tsCreateFolderTree(tsSysPathGetParent(path)))
    return;
  const std::string text = "language:t=\"" + tsBlkEscape(language) + "\"";
  // Made beside the settings file and linked into place, which fails when the agent has saved its own
  // settings meanwhile: those are never replaced, and nobody reads a half-written file.
  std::string temp;
  vnfs::UniqueFd fd(vnfs::create_temp_beside(path, temp));
  bool written = fd.valid() && vnfs::write_all(fd.get(), text.data(), text.size()) &&
                 ::fsync(fd.get()) == 0 && fd.close() == 0;
  if (written && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) written = false;
  if (!temp.empty()) ::unlink(temp.c_str());
  if (!written) tsLog("Couldn't write file %s", path.c_str());
}

bool tsAgentInstall(std::string &agentPath, const std::string &language)
{
  agent_support_internal::AgentLock lock;
  if (!lock.acquire()) return false;
  install_icons();
  const std::string source = from_launcher_folder(kAgentFile);
  const bool haveSource = tsPathExists(source);
  if (!haveSource) tsLog("File %s doesn't exist", source.c_str());

  if (agentPath.empty())
  {
    std::string folder;
    if (!tsAgentInstallFolder(folder) || !tsCreateFolderTree(folder)) return false;
    agentPath = tsSysPathJoin(folder, kAgentFile);
  }
  if (tsPathExists(agentPath))
  {
    if (!haveSource || !tsAgentIsOlder(source, agentPath)) return keep_companions_current(agentPath);
    // The installed agent may be running: it is moved aside, not overwritten.
    if (!tsdMoveToObsolete(agentPath, tsSysPathGetParent(agentPath))) return false;
  }
  else if (!haveSource)
    return keep_companions_current(agentPath);

  if (!copy_program(source, agentPath)) return false;
  if (!language.empty()) tsAgentWriteDefaultLanguage(language);
  return keep_companions_current(agentPath);
}
