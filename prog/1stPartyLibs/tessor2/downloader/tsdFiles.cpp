#include "tessor2/downloader/tsdFiles.h"

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/TsBencoder.h"
#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/ITsdSystem.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kObsoleteTries = 32768; // the numbers rand() gives

// statfs magic numbers of the file systems that keep FAT times.
constexpr int64_t kMsdosMagic = 0x4d44;
constexpr int64_t kExfatMagic = 0x2011BAB0;
constexpr int64_t kFuseMagic = 0x65735546;

// "FAT32" or "exFAT" for the file systems with FAT times, else empty.
std::string fatName(int64_t magic, std::string_view typeName)
{
  if (magic == kMsdosMagic) return "FAT32";
  if (magic == kExfatMagic) return "exFAT";
  if (magic != kFuseMagic) return std::string();
  // User-space file systems all report FUSE's magic; the mount's type name ("fuseblk.exfat") tells
  // which one it is.
  const size_t dot = typeName.find('.');
  if (dot == std::string_view::npos) return std::string();
  const std::string_view sub = typeName.substr(dot + 1);
  if (sub == "exfat") return "exFAT";
  if (sub == "vfat" || sub == "fat" || sub == "msdos") return "FAT32";
  return std::string();
}
} // namespace

bool tsdMoveToObsolete(const std::string &file, const std::string &folder)
{
  // The folder as it is named: it may be a program's own folder, whose name may hold a '\\'.
  if (!tsIsFolder(folder) && !tsCreateFolderTree(folder)) return false; // the tree logs the failure
  TsHeldFolder held(folder);
  return tsdMoveToObsolete(held, file);
}

bool tsdMoveToObsolete(TsHeldFolder &folder, const std::string &file)
{
  // Made and held below the folder, and the file moved below it, without following a link: nothing
  // outside the folder is moved in, and what is moved aside stays inside it.
  const std::string obsoletePath = tsSysPathJoin(folder.path(), ".obsolete");
  const bool made = folder.makeFolder(".obsolete");
  const TsHeldFolder obsolete(folder, obsoletePath);
  if (!made || !obsolete.held())
  {
    tsLog("Couldn't create folder %s", obsoletePath.c_str());
    return false;
  }
  const std::string name = tsSysPathGetFileName(file);
  for (int tries = 0;; ++tries)
  {
    if (tries == kObsoleteTries - 1)
    {
      tsLog("Couldn't find unique obsolete number for %s after %d tries", file.c_str(), kObsoleteTries);
      return false;
    }
    const std::string candidate = name + "." + std::to_string(std::rand());
    const std::string target = tsSysPathJoin(obsoletePath, candidate);
    if (folder.moveTo(file, obsolete, candidate))
    {
      tsLog("%s renamed to %s", file.c_str(), target.c_str());
      return true;
    }
    if (errno != EEXIST)
    {
      tsLog("Couldn't rename %s to %s", file.c_str(), target.c_str());
      return false;
    }
  }
}

bool tsdRemoveObsolete(const std::string &folder, TsEvent *stop)
{
  // Held below the folder without following a link: a ".obsolete" that is a link leads nowhere, and
  // each file goes relative to the held folder, never through a folder swapped for a link.
  const std::string path = tsSysPathJoin(folder, ".obsolete");
  TsHeldFolder obsolete(TsHeldFolder(folder), path);
  std::string why = obsolete.emptyingRefusal(folder);
  if (why.empty() && !obsolete.held() && obsolete.error() != ENOENT) why = strerror(obsolete.error());
  if (!why.empty())
  {
    tsLog("Couldn't remove obsolete files from %s: %s", path.c_str(), why.c_str());
    return false;
  }
  const TsSysPathSet &files = obsolete.files();
  if (stop && stop->isSet()) return false;
  bool ok = true;
  for (const std::string &file : files)
  {
    if (obsolete.deleteFile(file))
      tsLog("Obsolete %s removed", file.c_str());
    else
    {
      tsLog("Couldn't remove obsolete %s", file.c_str());
      ok = false;
    }
    if (stop && stop->isSet()) return false;
  }
  return ok;
}

bool tsdIsFatVolume(const std::string &folder)
{
  if (folder.empty() || folder[0] != '/') return false;
  int64_t magic = 0;
  std::string typeName;
  if (!tsdSystem().volumeType(folder, magic, typeName)) return false;
  return !fatName(magic, typeName).empty();
}

bool tsdFileTimesMatch(int64_t expected, int64_t actual, bool fatVolume)
{
  if (!fatVolume || expected % 2 == 0) return expected == actual;
  return actual == expected - 1 || actual == expected + 1;
}

std::string tsdOldTspPath(const std::string &tspPath)
{
  // Beside the manifest, in its folder as it is named (a '\\' there is part of a folder's name).
  std::string name = tsPathRemoveExtension(tsSysPathGetFileName(tspPath)) + "_old";
  tsPathSetExtension(name, ".tsp");
  return tsSysPathJoin(tsSysPathGetParent(tspPath), name);
}

std::string tsdResumePath(const std::string &tspPath)
{
  return tspPath + ".resume";
}

std::string tsdUpdatePath(const std::string &tspPath)
{
  return tspPath + ".update";
}

bool tsdWriteUpdateList(const std::string &tspPath, const std::vector<std::string> &texts)
{
  if (texts.empty()) return true;
  TsBencoder encoder;
  TsParserVal::Array items(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) items[i].setString(texts[i]);
  encoder.result.setArray(std::move(items));
  return encoder.encodeToFile(tsdUpdatePath(tspPath));
}

TsStrings *tsdReadUpdateList(const std::string &tspPath)
{
  TsBencode reader;
  if (!reader.parseFile(tsdUpdatePath(tspPath))) return nullptr;
  auto *list = new TsStrings();
  for (const TsParserVal &item : reader.result.getArray()) list->add(item.toString());
  return list;
}

bool tsdUpdateUnfinished(const std::string &tspPath)
{
  // Any entry by that name counts, a dangling link included: a list a crash cut short, or one that
  // cannot be read, says no less than a whole one that the update did not finish.
  struct stat st;
  return ::lstat(tsdUpdatePath(tspPath).c_str(), &st) == 0;
}

bool tsdRemoveUpdateList(const std::string &tspPath)
{
  const std::string path = tsdUpdatePath(tspPath);
  if (!tsPathExists(path) || tsDeleteFile(path)) return true;
  tsLog("Couldn't remove file %s", path.c_str());
  return false;
}

std::string tsdPlainNameProblem(std::string_view name)
{
  if (name.empty()) return "it is empty";
  if (name.find('\0') != std::string_view::npos) return "it holds a zero byte";
  if (name.find('/') != std::string_view::npos) return "it holds a '/'";
  if (name.find('\\') != std::string_view::npos) return "it holds a '\\'";
  if (name == "." || name == "..") return "it is \"" + std::string(name) + "\", a folder's own name";
  // What is left for the general rule: a drive prefix ("C:game").
  if (!tsPathIsConfined(name)) return "it begins with a drive prefix";
  return {};
}

bool tsdIsPlainName(std::string_view name)
{
  return tsdPlainNameProblem(name).empty();
}

void tsdAddPath(TsPathSet &paths, std::string_view path)
{
  paths.insert(tsPathInit(path));
}

bool tsdPathOrNameMatchesMask(std::string_view path, std::string_view mask)
{
  return tsPathMatchesMask(path, mask) || tsPathMatchesMask(tsPathGetFileName(path), mask);
}
