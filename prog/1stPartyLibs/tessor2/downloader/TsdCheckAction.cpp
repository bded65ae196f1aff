// The fast check: sizes, times, archive entries and pack version files against the manifest.
#include "tessor2/downloader/TsdCheckAction.h"

#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdZip.h"
#include "vnfs/uniqueFd.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

namespace
{
struct FileClose
{
  void operator()(FILE *f) const { fclose(f); }
};

// CRC-32 of the whole file, read in blocks so that a large unpacked file never sits in memory.
bool fileCrc32(const std::string &path, uint32_t &crc)
{
  std::unique_ptr<FILE, FileClose> file(fopen(path.c_str(), "rbe"));
  if (!file) return false;
  uLong value = crc32(0, nullptr, 0);
  std::vector<unsigned char> block(1 << 20);
  for (;;)
  {
    const size_t got = fread(block.data(), 1, block.size(), file.get());
    if (got > 0) value = crc32(value, block.data(), uInt(got));
    if (got < block.size()) break;
  }
  if (ferror(file.get())) return false;
  crc = uint32_t(value);
  return true;
}
} // namespace

TsdProject::CheckFast::CheckFast(TsdProject &project) : Action(project, "Fast files check") {}

bool TsdProject::CheckFast::stopped()
{
  if (!stopEvent().isSet()) return false;
  onStopped();
  return true;
}

void TsdProject::CheckFast::run()
{
  tsLog("Doing fast check...");
  if (stopped()) return;
  project_.notifyProgress(0.0f);

  // A transfer that was interrupted left the files it still had to fetch; they are pending whatever
  // the disk says, since a partly written file can have its final size.
  Pending pending;
  const bool unfinished = tsdUpdateUnfinished(project_.tspPath());
  if (TsStrings *list = tsdReadUpdateList(project_.tspPath()))
  {
    for (uint32_t i = 0; i < list->count(); ++i) pending.add(list->get(i));
    list->release();
  }
  std::vector<TsdTspFileRecord> &files = project_.tspData().files;
  const size_t count = files.size();
  // A list that names no file (empty, cut short, unreadable) says as much that the transfer did not
  // finish, only not where it stood: every wanted file is pending, for the update to verify.
  if (unfinished && pending.paths.empty())
    for (size_t i = 0; i < count; ++i)
      if (isWanted(i)) pending.add(files[i].path);
  const bool startedEmpty = pending.paths.empty();
  if (startedEmpty)
  {
    const bool packsOk = checkPackVersions(pending);
    if (stopped()) return;
    if (packsOk)
    {
      // The files are looked up below the game folder opened once, by their manifest paths (normal
      // form, confined to the folder): each lookup walks only those components, and a file that
      // matches never has its full path built.
      const vnfs::UniqueFd folder(::open(project_.folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      for (size_t i = 0; i < count; ++i)
      {
        if (!isWanted(i)) continue;
        if (stopped()) return;
        bool interrupted = false;
        const bool good = fileIsGood(i, folder.get(), interrupted);
        if (interrupted)
        {
          onStopped();
          return;
        }
        if (!good) pending.add(files[i].path);
        if (stopped()) return;
        project_.notifyProgress(float(double(i) * 100.0 / double(count)));
      }
    }
  }

  // Nothing is complete while the game is marked unfinished: only the update that ends with every file
  // in place removes the mark.
  const bool nothingPending = !unfinished && pending.paths.empty();
  for (size_t i = 0; i < count; ++i)
  {
    int32_t state = TSD_FILE_UNKNOWN;
    if (!isWanted(i))
      state = TSD_FILE_UNWANTED;
    else if (nothingPending)
      state = TSD_FILE_COMPLETE;
    else
    {
      if (stopped()) return;
      if (pending.contains(files[i].path)) state = TSD_FILE_PENDING;
    }
    if (state == TSD_FILE_UNKNOWN) continue;
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    files[i].state = state;
  }
  if (stopped()) return;
  project_.notifyProgress(100.0f);
  project_.notifyCheckDone(nothingPending ? nullptr : new TsStrings(std::move(pending.paths)));
  project_.resetStatus();
  tsLog("Fast check done");
}

bool TsdProject::CheckFast::fileIsGood(size_t index, int folderFd, bool &interrupted)
{
  const TsdTspFileRecord &record = project_.tspData().files[index];
  // One stat answers both the size and the time: on trees of a hundred thousand files the system
  // calls are most of the check's cost. Without the folder handle (the folder could not be opened)
  // the full path is looked up.
  std::string fullPath;
  const auto path = [&]() -> const std::string &
  {
    if (fullPath.empty()) fullPath = tsPathJoin(project_.folder(), record.path);
    return fullPath;
  };
  struct stat st;
  const int found =
      folderFd >= 0 ? ::fstatat(folderFd, record.path.c_str(), &st, 0) : ::stat(path().c_str(), &st);
  if (found != 0)
  {
    tsLog("File %s doesn't exist", path().c_str());
    return false;
  }
  const int64_t size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
  if (size != record.size)
  {
    tsLog("File %s size mismatch: %lld instead of %lld", path().c_str(), (long long)size,
          (long long)record.size);
    return false;
  }
  if (record.mtime != 0)
  {
    if ((interrupted = stopEvent().isSet())) return false;
    const int64_t time = int64_t(st.st_mtim.tv_sec);
    if (!tsdFileTimesMatch(record.mtime, time, project_.fat32()))
    {
      tsLog("File %s time mismatch: %lld instead of %lld", path().c_str(), (long long)time,
            (long long)record.mtime);
      return false;
    }
  }
  if (!record.archive || unpackArchive(path(), record.archiveKind)) return true;

  // Files unpacked from the archive were changed or removed: they are written again from it.
  if ((interrupted = stopEvent().isSet())) return false;
  repairMode_ = 1;
  stopRunningExecutables();
  const bool repaired = unpackArchive(path(), record.archiveKind);
  repairMode_ = 0;
  if ((interrupted = stopEvent().isSet())) return false;
  return repaired || record.ignorable;
}

bool TsdProject::CheckFast::checkPackVersions(Pending &pending)
{
  tsLog("Checking .rq2 and .ver files match...");
  const std::string folder = project_.packRequestFolder();
  if (folder.empty()) return true;
  const TsSysPathSet requests = tsListFiles(folder, "*.rq2", false);
  if (stopEvent().isSet()) return false;

  const TsdTspData &tsp = project_.tspData();
  const TsdNameSet enabled = project_.enabledPacks();
  TsdNameSet incomplete;
  for (const std::string &request : requests)
  {
    tsLog("Found pack request %s", request.c_str());
    std::string version = request;
    tsPathSetExtension(version, ".ver");
    if (stopEvent().isSet()) return false;
    if (tsPathExists(version)) continue;
    const std::string name = tsPathRemoveExtension(tsPathGetFileName(request));
    const auto pack = tsp.packs.find(name);
    if (pack == tsp.packs.end() || !enabled.count(name)) continue;
    const std::string tag = "pack_" + *pack;
    const auto tagged = tsp.tagFiles.find(tag);
    if (tagged == tsp.tagFiles.end() || tagged->second.empty())
    {
      if (tsWriteTextFile(version, tsp.version, TsWriteMode::Atomic))
        tsLog("Version file %s for empty pack %s updated", version.c_str(), pack->c_str());
      else
        tsLog("Couldn't save file %s", version.c_str());
      continue;
    }
    incomplete.insert(tag);
    tsLog("%s matches pack %s and have no corresponding %s", request.c_str(), pack->c_str(), version.c_str());
  }
  if (incomplete.empty()) return true;
  for (const TsdTspFileRecord &record : tsp.files)
    if (record.inPack && record.hasAnyTag(incomplete)) pending.add(record.path);
  return false;
}

bool TsdProject::CheckFast::processEntry(zip_file *entry, const std::string &target, const struct zip_stat &info,
                                         int archiveKind)
{
  if (repairMode_)
  {
    if (tsGetFreeSpace(project_.folder()) <= info.size) return false;
    return tsdUnpackZipEntry(entry, project_.folder(), target, int64_t(info.size), int64_t(info.mtime),
                             archiveKind == TSD_ARCHIVE_EXE);
  }
  return verifyEntry(target, info);
}

bool TsdProject::CheckFast::processFolderEntry(const std::string &target)
{
  if (repairMode_) return tsdUnpackZipFolder(target);
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  tsLog("Folder %s doesn't exist", target.c_str());
  return false;
}

bool TsdProject::CheckFast::verifyEntry(const std::string &target, const struct zip_stat &info)
{
  const int64_t size = tsGetFileSize(target);
  if (size < 0)
  {
    tsLog("File %s doesn't exist", target.c_str());
    return false;
  }
  if (uint64_t(size) != info.size)
  {
    tsLog("File %s size mismatch: %lld instead of %lld", target.c_str(), (long long)size, (long long)info.size);
    return false;
  }
  tsLog("In-zip file %s size match: %lld", target.c_str(), (long long)size);
  if (!(info.valid & ZIP_STAT_CRC))
  {
    tsLog("Couldn't get in-zip CRC for file %s", target.c_str());
    return false;
  }
  uint32_t crc = 0;
  if (!fileCrc32(target, crc))
  {
    tsLog("Couldn't read file %s", target.c_str());
    return false;
  }
  if (crc != info.crc)
  {
    tsLog("In-zip file %s CRC mismatch: %08x instead of %08x", target.c_str(), crc, unsigned(info.crc));
    return false;
  }
  if (!(info.valid & ZIP_STAT_MTIME))
  {
    tsLog("Couldn't get in-zip file time for %s", target.c_str());
    return false;
  }
  const int64_t time = tsGetFileTime(target);
  if (tsdFileTimesMatch(int64_t(info.mtime), time, project_.fat32())) return true;
  tsLog("In-zip file %s time mismatch: %lld instead of %lld", target.c_str(), (long long)time,
        (long long)info.mtime);
  return false;
}
