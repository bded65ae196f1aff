// The download's resume file and the steps after the whole torrent is on disk: file times, archives
// and pack version files.
#include "tessor2/base/TsBencode.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdDownloadAction.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdGameFolder.h"
#include "tessor2/downloader/tsdTypes.h"
#include "tessor2/downloader/tsdZip.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/read_resume_data.hpp>

#include <zip.h>

// Takes up an earlier transfer's saved state and, once the data is on disk, turns it into an
// installed game. Resume data is accepted only when it parses, carries this torrent's hash and
// agrees with the current file selection; a file that was read but fails a check is deleted. After
// the transfer torrentFinalSteps runs postDownloadSteps and reports completion only if that
// succeeds. Archive entries arrive through processEntry and processFolderEntry, which either
// unpack or, while collectedEntries_ is set, just record names.
bool TsdProject::Download::loadResumeData(lt::add_torrent_params &params)
{
  const std::string path = resumePath();
  if (!tsPathExists(path)) return false;
  std::vector<uint8_t> bytes;
  if (!tsReadFile(path, bytes))
  {
    tsLog("Couldn't load resume info from %s", path.c_str());
    return false;
  }
  // Anything wrong with the file makes the session check the installed files instead; the file is
  // removed so that the check is not followed by the same refusal on the next start.
  const auto reject = [&]
  {
    removeResumeFile(false);
    return false;
  };
  lt::error_code ec;
  const lt::span<const char> buf(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
  const lt::bdecode_node root = lt::bdecode(buf, ec);
  // The lookups below need a dictionary at the root, so a well-formed list or string is refused as
  // well.
  if (ec || root.type() != lt::bdecode_node::dict_t)
  {
    tsLog("LT error: %s", ec ? ec.message().c_str() : "resume data is not a dictionary");
    return reject();
  }
  // A file left by another version of the game describes other pieces.
  const lt::sha1_hash v1 = torrentInfo_->info_hashes().v1;
  // Built with an explicit length because a raw hash can contain zero bytes. A missing "info-hash"
  // key reads as an empty string, which never equals the 20 bytes and so is refused too.
  if (std::string(root.dict_find_string_value("info-hash")) != std::string(v1.data(), v1.size()))
  {
    tsLog("LT error: %s", "resume data of another torrent");
    return reject();
  }
  const lt::bdecode_node priorities = root.dict_find_list("file_priority");
  const lt::bdecode_node mapped = root.dict_find_list("mapped_files");
  // Resume data lacking either list cannot be compared with the selection and passes on without
  // this check.
  if (priorities && mapped)
  {
    if (priorities.list_size() != mapped.list_size())
    {
      tsLog("Wrong resume: file priority and path arrays size mismatch");
      return reject();
    }
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    const std::vector<TsdTspFileRecord> &files = project_.tspData().files;
    // The two lists run in parallel: entry k of both describes the same file. A path the manifest
    // does not list matches nothing and is passed over.
    for (int k = 0; k < mapped.list_size(); ++k)
    {
      const std::string rel = std::string(mapped.list_string_value_at(k));
      for (size_t m = 0; m < files.size(); ++m)
      {
        if (!tsPathEquals(files[m].path, rel)) continue;
        // Only zero against non-zero matters: priorities 1 and 7 both count as download. A pack
        // enabled since the last run has 0 here while isWanted is true, so the resume data is
        // rejected.
        const bool inResume = priorities.list_int_value_at(k) != 0;
        if (isWanted(m) != inResume)
        {
          tsLog("File %s resume info priority mismatch (%s vs %s in resume)", files[m].path.c_str(),
                isWanted(m) ? "download" : "skip", inResume ? "download" : "skip");
          return reject();
        }
        break;
      }
    }
  }
  // Parsed into a local, so params is left untouched when the parser fails.
  lt::add_torrent_params read = lt::read_resume_data(root, ec);
  if (ec)
  {
    tsLog("LT error: %s", ec.message().c_str());
    return reject();
  }
  // This replaces the whole of params, so whatever the caller had set in it before the call is
  // gone on success.
  params = std::move(read);
  return true;
}

bool TsdProject::Download::processEntry(zip_file *entry, const std::string &target,
                                        const struct zip_stat &info, int archiveKind)
{
  // cleanUnlistedFiles walks the archives in this mode to learn which files they own; nothing is
  // written to disk.
  if (collectedEntries_)
  {
    collectedEntries_->insert(tsdRelativeToFolder(project_.folder(), target));
    return true;
  }
  if (tsdReplaceForeignLinks(project_.folder(), tsdRelativeToFolder(project_.folder(), target)) < 0) return false;
  // Free space must exceed the unpacked size: an entry of 100 bytes is refused when exactly 100
  // are free.
  if (tsGetFreeSpace(project_.folder()) > info.size)
    return tsdUnpackZipEntry(entry, project_.folder(), target, int64_t(info.size), int64_t(info.mtime),
                             archiveKind == TSD_ARCHIVE_EXE);
  // unpackWantedArchive reports this value, so a full disk is told apart from the default
  // TSD_ERROR_UNZIP.
  unpackError_ = TSD_ERROR_SPACE;
  return false;
}

bool TsdProject::Download::processFolderEntry(const std::string &target)
{
  if (!collectedEntries_) return tsdUnpackZipFolder(target);
  collectedEntries_->insert(tsdRelativeToFolder(project_.folder(), target));
  return true;
}

bool TsdProject::Download::setManifestFileTime(size_t index, const std::string &path)
{
  const int64_t mtime = project_.tspData().files[index].mtime;
  if (mtime == 0)
  {
    tsLog("File %s time is 0, nothing to set", path.c_str());
    return false;
  }
  // The result says whether the time was changed, not whether it is right: a file already carrying
  // the manifest's time returns false, as does a failed set.
  if (tsGetFileTime(path) == mtime) return false;
  if (tsSetFileTime(path, mtime))
  {
    tsLog("Set file %s time %lld", path.c_str(), (long long)mtime);
    return true;
  }
  tsLog("Couldn't set time for file %s", path.c_str());
  return false;
}

bool TsdProject::Download::unpackWantedArchive(size_t index, const std::string &path)
{
  if (!isWanted(index)) return true;
  // An unpack cut short by a stop counts as success here, so that stopping does not put an error
  // on the project.
  if (unpackArchive(path, project_.tspData().files[index].archiveKind) || stopEvent().isSet()) return true;
  reportError(unpackError_);
  return false;
}

bool TsdProject::Download::torrentFinalSteps()
{
  tsLog("Torrent complete");
  // A stop also comes back as false, so this branch does not by itself mean that an error was
  // reported.
  if (!postDownloadSteps())
  {
    tsLog("Could not complete torrent post-download action");
    return false;
  }
  if (stopEvent().isSet()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    std::vector<TsdTspFileRecord> &files = project_.tspData().files;
    for (size_t i = 0; i < files.size(); ++i)
      files[i].state = isWanted(i) ? TSD_FILE_COMPLETE : TSD_FILE_UNWANTED;
  }
  if (stopEvent().isSet()) return false;
  project_.notifyProgress(100.0f);
  project_.notifyDownloadDone();
  return true;
}

bool TsdProject::Download::postDownloadSteps()
{
  // Removed before the other steps: if one of them fails, the next start finds no resume data and
  // the session checks the installed files.
  removeResumeFile(true);
  if (stopEvent().isSet()) return false;
  // Must come before the loop, which changes and unpacks files that a running program could hold
  // open.
  if (!stopProgramsOrReport()) return false;
  const size_t count = project_.tspData().files.size();
  for (size_t i = 0; i < count; ++i)
  {
    if (stopEvent().isSet()) return false;
    if (!isWanted(i)) continue;
    const TsdTspFileRecord &record = project_.tspData().files[i];
    const std::string path = tsPathJoin(project_.folder(), record.path);
    setManifestFileTime(i, path);
    if (stopEvent().isSet()) return false;
    // A failed archive ends the steps unless its record is marked ignorable; then the loop goes on
    // with the next file.
    if (record.archive && !unpackWantedArchive(i, path) && !record.ignorable) return false;
  }
  writeVersionFiles();
  cleanUnlistedFiles();
  if (stopEvent().isSet()) return false;
  // Left until last, so that a stop or failure in an earlier step keeps the list on disk for the
  // next check.
  tsdRemoveUpdateList(project_.tspPath());
  return true;
}

void TsdProject::Download::writeVersionFiles()
{
  const std::string folder = project_.packRequestFolder();
  if (folder.empty()) return;
  for (const std::string &pack : project_.enabledPacks())
  {
    std::string path = tsPathJoin(folder, pack);
    tsPathSetExtension(path, ".ver");
    // An enabled pack the manifest does not know gets no version file, and one left from before is
    // deleted so that it cannot vouch for a pack that is not there.
    if (!project_.tspData().packs.count(pack))
    {
      tsLog("Pack %s isn't presented in %s", pack.c_str(), project_.tspPath().c_str());
      if (tsPathExists(path))
      {
        if (tsDeleteFile(path))
          tsLog("File %s has been removed", path.c_str());
        else
          tsLog("Couldn't remove file %s", path.c_str());
      }
      continue;
    }
    // A failed write is only logged; the remaining packs are still handled.
    if (tsWriteTextFile(path, project_.tspData().version, TsWriteMode::Atomic))
      tsLog("Version file %s updated", path.c_str());
    else
      tsLog("Couldn't save file %s", path.c_str());
  }
}
