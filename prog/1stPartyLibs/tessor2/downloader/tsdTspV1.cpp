// The format 1 file reader: the "tsp" file list, which must describe the same files as the
// torrent's own list.
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/internal/tsdTspRead.h"

namespace tsd_internal
{
namespace
{
// One file of the torrent's own list: its path below the torrent root and its length.
struct TorrentFile
{
  std::string path;
  int64_t length;
};

// The non-pad files of the torrent's "info" dictionary, in order: "files" for a multi-file torrent,
// else the one file named by "name" with "length".
std::vector<TorrentFile> torrentFiles(const Node &info)
{
  std::vector<TorrentFile> files;
  const Node list = member(info, "files");
  if (!list)
  {
    if (member(info, "length"))
      files.push_back({tsPathInit(text(member(info, "name"))), integer(member(info, "length"))});
    return files;
  }
  for (int i = 0; i < listSize(list); ++i)
  {
    const Node entry = list.list_at(i);
    if (bytes(member(entry, "attr")).find('p') != std::string_view::npos) continue;
    std::string path;
    const Node components = member(entry, "path");
    for (int c = 0; c < listSize(components); ++c) tsPathAppend(path, text(components.list_at(c)));
    files.push_back({std::move(path), integer(member(entry, "length"))});
  }
  return files;
}
} // namespace

bool readTspFilesV1(const Node &info, const Node &tsp, TsdTspData &out)
{
  const Node list = member(tsp, "files");
  const int count = listSize(list);
  if (count == 0)
  {
    tsLog("No files node found");
    return false;
  }
  out.files.reserve(size_t(count));
  PathSet paths(out.files, size_t(count));
  for (int i = 0; i < count; ++i)
  {
    const Node entry = list.list_at(i);
    TsdTspFileRecord record;
    record.path = tsPathInit(text(member(entry, "path")));
    if (record.path.empty())
    {
      tsLog("No file name found for file #%d", i);
      return false;
    }
    if (!checkFilePath(record.path, i) || !paths.add(record.path, i)) return false;
    record.hash = text(member(entry, "hash"));
    if (record.hash.empty())
    {
      tsLog("No hash found for file #%d %s", i, record.path.c_str());
      return false;
    }
    record.size = integer(member(entry, "size"));
    if (record.size <= 0)
    {
      tsLog("No file size found for file #%d %s", i, record.path.c_str());
      return false;
    }
    out.files.push_back(std::move(record));
  }

  // The torrent downloads what its own file list says, while checks and finishing steps use the
  // "tsp" list: the two must describe the same files, or files would be fetched to one place and
  // checked at another.
  const std::vector<TorrentFile> torrent = torrentFiles(info);
  if (torrent.size() != out.files.size())
  {
    logFileCountDiffers(int(out.files.size()), int(torrent.size()));
    return false;
  }
  for (size_t i = 0; i < torrent.size(); ++i)
  {
    const TsdTspFileRecord &record = out.files[i];
    if (torrent[i].path != record.path || torrent[i].length != record.size)
    {
      logFileDiffers(int(i), record.path, torrent[i].path, torrent[i].length);
      return false;
    }
  }
  return true;
}
} // namespace tsd_internal
