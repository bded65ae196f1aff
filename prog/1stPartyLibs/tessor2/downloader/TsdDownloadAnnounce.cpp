// The download's announcement of the files still to fetch (the update list), and its peer list.
#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/TsdDownloadAction.h"
#include "tessor2/downloader/TsdPeersInfo.h"
#include "tessor2/downloader/tsdFiles.h"

#include <libtorrent/torrent_status.hpp>

void TsdProject::Download::announceFilesToDownload()
{
  std::vector<std::string> files;
  if (!listFilesToDownload(files) || stopEvent().isSet()) return;
  // The list on disk tells the next check which files an interrupted download still lacks.
  tsdWriteUpdateList(project_.tspPath(), files);
  if (stopEvent().isSet()) return;
  project_.notifyFilesToDownload(new TsStrings(std::move(files)));
}

bool TsdProject::Download::listFilesToDownload(std::vector<std::string> &files)
{
  files.clear();
  if (!handle_.is_valid()) return false;
  const lt::torrent_status st = handle_.status(lt::torrent_handle::query_pieces);
  const std::vector<lt::download_priority_t> priorities = handle_.get_file_priorities();
  const lt::file_storage &fs = torrentInfo_->files();
  // The manifest index is counted along (pad files have none), so that a list of a hundred thousand
  // files costs one pass.
  int m = -1;
  for (lt::file_index_t i : fs.file_range())
  {
    if (stopEvent().isSet()) return false;
    if (fs.pad_file_at(i)) continue;
    ++m;
    if (size_t(int(i)) >= priorities.size() || priorities[size_t(int(i))] == lt::dont_download) continue;
    // A file is present when every piece holding one of its bytes is.
    bool present = true;
    if (fs.file_size(i) > 0)
    {
      const lt::piece_index_t first = fs.map_file(i, 0, 0).piece;
      const lt::piece_index_t last = fs.map_file(i, fs.file_size(i) - 1, 0).piece;
      for (lt::piece_index_t p = first; present && p <= last; ++p)
        present = int(p) < st.pieces.size() && st.pieces.get_bit(p);
    }
    if (present)
    {
      markFileComplete(m, false);
      continue;
    }
    const std::string &rel = relativePaths_[size_t(int(i))];
    tsLog("Update file %s", rel.c_str());
    files.push_back(rel);
    {
      std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
      if (size_t(m) < project_.tspData().files.size())
        project_.tspData().files[size_t(m)].state = TSD_FILE_PENDING;
    }
    if (stopEvent().isSet()) return false;
  }
  if (!files.empty()) tsLog("Total %u files to update", unsigned(files.size()));
  return true;
}

ITessor2DownloaderPeers *TsdProject::Download::makePeers()
{
  if (!handle_.is_valid()) return nullptr;
  std::vector<lt::peer_info> peers;
  handle_.get_peer_info(peers);
  return new TsdPeersInfo(peers);
}
