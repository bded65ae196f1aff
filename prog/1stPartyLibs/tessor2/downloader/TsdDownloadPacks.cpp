// Content packs of a running download: a pack is finished (file times, archives, version file) and
// reported as soon as its files are on disk, before the rest of the torrent.
//
// Completion is tracked per pack with a cursor over its files and pieces that only moves forward, so
// each completed file costs what it adds, not a scan of the whole pack again.
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdDownloadAction.h"
#include "tessor2/downloader/tsdTypes.h"

namespace
{
// Carries a pack from its last file to its notice in two stages. markFileComplete finds packs
// whose pieces are all present and queues them; onCacheFlushed, called once the session's written
// data has been flushed, runs packFinalSteps on the queue and notifies. One flush is outstanding
// at a time: finishingPacks_ belongs to it, while packs completed meanwhile wait in
// packsDuringFlush_ for the next. When complete_ is set, the same path also ends the whole
// torrent. setPackPriority stands apart, changing what the session fetches.
const char kRestPack[] = "-";
constexpr size_t kPackPrefixLength = sizeof(kTsdPackTagPrefix) - 1;

bool isPackTag(const std::string &tag)
{
  // The strict comparison refuses a bare prefix, which would give a pack with an empty name.
  return tag.size() > kPackPrefixLength &&
         tsdNameEquals(std::string_view(tag).substr(0, kPackPrefixLength), kTsdPackTagPrefix);
}

std::string joinNames(const TsdNameSet &names)
{
  std::string out;
  for (const std::string &n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}
} // namespace

const std::vector<int32_t> &TsdProject::Download::packFiles(const std::string &pack)
{
  auto it = packCursors_.find(pack);
  // The list is built once per pack and then reused. The returned reference stays valid as other
  // packs are added, since std::map does not move its elements.
  if (it != packCursors_.end()) return it->second.files;
  PackCursor &cursor = packCursors_[pack];
  std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
  const TsdTspData &tsp = project_.tspData();
  if (pack == kRestPack)
  {
    for (size_t m = 0; m < tsp.files.size(); ++m)
      if (!tsp.files[m].inPack) cursor.files.push_back(int32_t(m));
  }
  else
  {
    const auto tagged = tsp.tagFiles.find(kTsdPackTagPrefix + pack);
    // An unknown pack keeps an empty list, which packComplete would take as complete.
    if (tagged != tsp.tagFiles.end()) cursor.files = tagged->second;
  }
  return cursor.files;
}

bool TsdProject::Download::packComplete(const std::string &pack)
{
  // Called for its side effect: it fills the cursor's file list, which the next line relies on.
  packFiles(pack);
  PackCursor &cursor = packCursors_[pack];
  const lt::file_storage &fs = torrentInfo_->files();
  const lt::torrent_handle h = handle();
  while (cursor.file < cursor.files.size())
  {
    const int32_t m = cursor.files[cursor.file];
    if (m < 0 || size_t(m) >= manifestToTorrent_.size()) return false;
    const lt::file_index_t t(manifestToTorrent_[size_t(m)]);
    // A file marked complete had every piece when its completion was reported.
    bool done;
    {
      std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
      done = project_.tspData().files[size_t(m)].state == TSD_FILE_COMPLETE;
    }
    // An empty file has no pieces and is passed straight away.
    if (!done && fs.file_size(t) > 0)
    {
      const int first = int(fs.map_file(t, 0, 0).piece);
      const int last = int(fs.map_file(t, fs.file_size(t) - 1, 0).piece);
      // Neighbouring files can share a piece. With files on pieces 4 to 6 and 6 to 9, the cursor
      // stands at 7 after the first, so piece 6 is not asked for again.
      if (cursor.piece < first) cursor.piece = first;
      while (cursor.piece <= last)
      {
        // The cursor stays on the missing piece, and the next call asks for that one first.
        if (!h.is_valid() || !h.have_piece(lt::piece_index_t(cursor.piece))) return false;
        ++cursor.piece;
      }
    }
    ++cursor.file;
  }
  return true;
}

void TsdProject::Download::onFileComplete(lt::file_index_t file, bool checked)
{
  markFileComplete(toManifestIndex(file), checked);
}

void TsdProject::Download::markFileComplete(int m, bool checked)
{
  if (m < 0 || !isWanted(size_t(m))) return;
  TsdNameSet candidates;
  {
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    TsdTspFileRecord &record = project_.tspData().files[size_t(m)];
    // The same file can be reported more than once; returning here keeps its packs from being
    // queued again.
    if (record.state == TSD_FILE_COMPLETE)
    {
      tsLog("File %s already done", record.path.c_str());
      return;
    }
    record.state = TSD_FILE_COMPLETE;
    tsLog(checked ? "File %s checked" : "File %s complete", record.path.c_str());
    if (record.inPack)
    {
      // A file may carry several pack tags, and each pack not yet done becomes a candidate.
      for (const std::string &tag : record.tags)
        if (isPackTag(tag) && !donePacks_.count(tag.substr(kPackPrefixLength)))
          candidates.insert(tag.substr(kPackPrefixLength));
    }
    else if (!donePacks_.count(kRestPack))
      candidates.insert(kRestPack);
  }
  // The project lock is released by now, so the piece queries and finishing steps below do not run
  // under this function's hold on it.
  if (candidates.empty() || stopEvent().isSet()) return;

  const bool wasEmpty = finishingPacks_.empty();
  // If A completes, it enters finishingPacks_ and a flush starts. B, completing before that flush
  // ends, goes to packsDuringFlush_, because the running flush may not cover its data. With
  // complete_ set, everything joins finishingPacks_.
  TsdNameSet &target = (finishingPacks_.empty() || complete_) ? finishingPacks_ : packsDuringFlush_;
  for (const std::string &pack : candidates)
  {
    if (target.count(pack) || finishingPacks_.count(pack)) continue;
    if (!packComplete(pack)) continue;
    tsLog("Pack %s complete", pack.c_str());
    target.insert(pack);
  }
  // Only the call that put the first pack into an empty set starts a flush; otherwise one is
  // already outstanding, or the completion of the whole torrent will handle the set.
  if (!wasEmpty || finishingPacks_.empty() || complete_) return;
  if (checked)
  {
    tsLog("Pack complete during files check or resume, cache flush skipped");
    // Checked data was read from disk, so there is nothing to wait for and the finishing steps run
    // within this call.
    onCacheFlushed();
  }
  else
  {
    tsLog("Need to flush cache due to pack complete");
    flushCache();
  }
}

void TsdProject::Download::onCacheFlushed()
{
  if (stopEvent().isSet()) return;
  std::vector<std::string> finished;
  if (!finishingPacks_.empty() || complete_)
  {
    if (complete_)
    {
      // With the whole torrent done, no later flush is needed for the waiting packs, so they are
      // finished in this round.
      finishingPacks_.insert(packsDuringFlush_.begin(), packsDuringFlush_.end());
      packsDuringFlush_.clear();
    }
    if (!finishingPacks_.empty())
      tsLog("%u packs was marked as done: %s", unsigned(finishingPacks_.size()),
            joinNames(finishingPacks_).c_str());
    for (const std::string &pack : finishingPacks_)
    {
      // Marked before the steps run, so markFileComplete does not propose the pack again even if
      // they fail.
      donePacks_.insert(pack);
      if (!packFinalSteps(pack))
      {
        if (stopEvent().isSet()) return;
        tsLog("Could not complete pack %s post-download action", pack.c_str());
        finishingPacks_.clear();
        return;
      }
      finished.push_back(pack);
    }
    finishingPacks_.clear();
    if (stopEvent().isSet()) return;
    if (complete_)
    {
      // Cleared before the final steps, so a later flush does not run them a second time.
      complete_ = false;
      if (torrentFinalSteps()) project_.setStatus(TSD_STATUS_SEEDING, false);
      if (stopEvent().isSet()) return;
    }
  }
  // Clients hear of a pack only after its files are unpacked and, when the torrent ended too,
  // after the final steps.
  for (const std::string &pack : finished) project_.notifyPackComplete(pack.c_str());
  if (packsDuringFlush_.empty()) return;
  tsLog("%u packs was done during cache flush: %s", unsigned(packsDuringFlush_.size()),
        joinNames(packsDuringFlush_).c_str());
  tsLog("Need to flush cache due to pack complete during previous cache flush");
  // finishingPacks_ is empty here, so the swap hands the waiting packs to the new flush and leaves
  // the waiting set free for later ones.
  finishingPacks_.swap(packsDuringFlush_);
  packsDuringFlush_.clear();
  flushCache();
}

bool TsdProject::Download::packFinalSteps(const std::string &pack)
{
  tsLog("Doing final steps for pack %s", pack.c_str());
  const std::vector<int32_t> files = packFiles(pack);
  for (const int32_t m : files)
  {
    if (stopEvent().isSet()) return false;
    std::string path;
    bool archive;
    bool ignorable;
    {
      std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
      TsdTspFileRecord &record = project_.tspData().files[size_t(m)];
      record.state = TSD_FILE_COMPLETE;
      path = tsPathJoin(project_.folder(), record.path);
      archive = record.archive != 0;
      ignorable = record.ignorable != 0;
    }
    setManifestFileTime(size_t(m), path);
    if (stopEvent().isSet()) return false;
    // As in postDownloadSteps, only an archive not marked ignorable makes the pack fail.
    if (archive && !unpackWantedArchive(size_t(m), path) && !ignorable) return false;
  }
  const std::string folder = project_.packRequestFolder();
  // Files outside every pack have no pack name to put on a version file.
  if (pack != kRestPack && !folder.empty())
  {
    std::string path = tsPathJoin(folder, pack);
    tsPathSetExtension(path, ".ver");
    std::string version;
    {
      std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
      version = project_.tspData().version;
    }
    if (tsWriteTextFile(path, version, TsWriteMode::Atomic))
      tsLog("Version file %s updated", path.c_str());
    else
      tsLog("Couldn't save file %s", path.c_str());
  }
  return true;
}

void TsdProject::Download::setPackPriority(const char *pack, uint32_t priority)
{
  if (!pack || !*pack) return;
  const std::string name = pack;
  if (name == kRestPack && project_.onlyPacks()) return;
  // 7 is libtorrent's highest priority, so a request for 9 becomes 7; 0 means the files are not
  // downloaded.
  if (priority > 7) priority = 7;
  const lt::torrent_handle h = handle();
  if (stopEvent().isSet() || !h.is_valid()) return;
  tsLog("Setting priority %u for pack %s...", priority, pack);
  // One change of the whole priority list: the session recomputes its piece priorities once, not
  // once per file.
  std::vector<lt::download_priority_t> priorities = h.get_file_priorities();
  const std::string root = tsPathGetFileName(project_.folder());
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    const TsdTspData &tsp = project_.tspData();
    // Collected afresh instead of through packFiles: this can run on the client's thread, and
    // packCursors_ has no lock.
    std::vector<int32_t> files;
    if (name == kRestPack)
    {
      for (size_t m = 0; m < tsp.files.size(); ++m)
        if (!tsp.files[m].inPack) files.push_back(int32_t(m));
    }
    else if (const auto tagged = tsp.tagFiles.find(kTsdPackTagPrefix + name); tagged != tsp.tagFiles.end())
      files = tagged->second;
    for (const int32_t m : files)
    {
      // Leaving halfway is harmless to the torrent, since only the local copy of the priorities
      // has changed.
      if (stopEvent().isSet()) return;
      if (m < 0 || size_t(m) >= manifestToTorrent_.size()) continue;
      const size_t t = size_t(manifestToTorrent_[size_t(m)]);
      // Also drops a torrent index of -1, which becomes a huge value as size_t.
      if (t >= priorities.size()) continue;
      priorities[t] = lt::download_priority_t(uint8_t(priority));
      changed = true;
      tsLog("File %s priority set to %u", tsPathJoin(root, tsp.files[size_t(m)].path).c_str(), priority);
    }
  }
  if (changed && !stopEvent().isSet()) h.prioritize_files(priorities);
}
