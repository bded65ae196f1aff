// Resume data built from the manifest and the installed files, for the update and the forced seeding.
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdUpdateAction.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/read_resume_data.hpp>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Bit 0 tells libtorrent that it has the piece, bit 1 that the piece is verified.
constexpr char kPresent = 3; // the piece is on disk and verified
} // namespace

void TsdProject::Update::closeOpenFile()
{
  // Descriptor 0 is valid, so -1 marks "none open"; resetting it makes a repeated call harmless.
  if (openFile_ >= 0) close(openFile_);
  openFile_ = -1;
  openPath_.clear();
}

// Works in two passes: the first classifies each torrent file as skipped or in need of reading,
// the second walks the pieces and declares, verifies or passes over them by those flags. toUpdate
// is indexed like the manifest. False means that the action was stopped.
bool TsdProject::Update::buildResumeData(const std::vector<uint8_t> &toUpdate)
{
  resume_.clear();
  const lt::torrent_info &ti = torrentInfo();
  const lt::file_storage &fs = ti.files();
  const int fileCount = fs.num_files();
  const int pieceCount = ti.num_pieces();
  const std::string &folder = project_.folder();
  // Mapped paths begin with the game folder's own name, while disk access below joins the same
  // relative paths to the full folder.
  const std::string root = tsPathGetFileName(folder);
  const std::vector<TsdTspFileRecord> &records = project_.tspData().files;

  lt::entry rd(lt::entry::dictionary_t);
  rd["file-format"] = "libtorrent resume file";
  rd["file-version"] = 1;
  const lt::sha1_hash hash = ti.info_hashes().v1;
  // The 20 raw bytes of the hash, not its hex text.
  rd["info-hash"] = std::string(hash.data(), hash.size());
  rd["libtorrent-version"] = "1.0.7.0";
  for (const char *key : {"total_uploaded", "total_downloaded", "active_time", "finished_time", "seeding_time",
                          "num_seeds", "num_downloaders", "sequential_download", "paused", "auto_managed",
                          "seed_mode", "super_seeding"})
    rd[key] = 0;
  const TsdSessionConfig config = project_.loader().sessionConfig();
  rd["upload_rate_limit"] = int64_t(config.uploadLimit);
  rd["download_rate_limit"] = int64_t(config.downloadLimit);
  rd["max_connections"] = INT_MAX;
  rd["max_uploads"] = INT_MAX;
  rd["allocation"] = "full";
  // A block is at most 16384 bytes: a piece of 4194304 bytes has 256, and a piece smaller than a
  // block counts as one.
  rd["blocks per piece"] = ti.piece_length() / std::min(ti.piece_length(), 16384);
  rd["trackers"] = lt::entry::list_type();

  // Per torrent file: left out of the selection (its pieces are not declared for it), and whether
  // its pieces must be read (a file to update, or one not installed as the manifest says: such a
  // file cannot vouch for any piece it shares).
  std::vector<uint8_t> skipped(size_t(fileCount), 0), touches(size_t(fileCount), 0);
  lt::entry::list_type mapped, sizes;
  size_t m = 0; // manifest index of the next non-pad file
  for (lt::file_index_t i : fs.file_range())
  {
    if (stopped()) return false;
    const size_t k = size_t(int(i));
    mapped.emplace_back(tsPathJoin(root, relativePaths()[k]));
    lt::entry::list_type size;
    if (fs.pad_file_at(i))
    {
      // Pad files don't exist on disk, so their nominal size is recorded with time 0.
      size.emplace_back(fs.file_size(i));
      size.emplace_back(0);
      // A pad file that only fills the last piece of a skipped file is skipped with it.
      if (k > 0 && skipped[k - 1]) skipped[k] = 1;
    }
    else
    {
      const std::string path = tsPathJoin(folder, relativePaths()[k]);
      const bool exists = tsPathExists(path);
      const int64_t onDisk = exists ? tsGetFileSize(path) : 0;
      size.emplace_back(onDisk);
      size.emplace_back(exists ? tsGetFileTime(path) : 0);
      // Only the size is compared here; the content of such a file is read only where another
      // reason calls for it.
      const bool installed = exists && m < records.size() && onDisk == records[m].size;
      skipped[k] = !isWanted(m);
      // Set for skipped files too: a missing one makes the piece it shares with a wanted neighbour
      // be read.
      touches[k] = (m < toUpdate.size() && toUpdate[m]) || !installed;
      // Advances for non-pad files only: with files a, pad, b, torrent index 2 is manifest index
      // 1. Both lists must therefore keep the same order.
      ++m;
    }
    sizes.emplace_back(std::move(size));
  }

  // A zero byte means not present, so a piece left alone here is one libtorrent still has to fetch
  // if it is wanted.
  std::string pieces(size_t(pieceCount), '\0');
  lt::entry::list_type priorities(size_t(fileCount), lt::entry(1));
  for (int p = 0; p < pieceCount;)
  {
    if (stopped()) return false;
    const lt::piece_index_t piece(p);
    const std::vector<lt::file_slice> slices = fs.map_block(piece, 0, ti.piece_size(piece));
    bool allSkipped = true;
    bool touched = false;
    for (const lt::file_slice &slice : slices)
    {
      const size_t k = size_t(int(slice.file_index));
      if (skipped[k])
        priorities[k] = 0;
      else
        allSkipped = false;
      touched = touched || touches[k];
    }
    const lt::file_index_t lastFile = slices.empty() ? lt::file_index_t(0) : slices.back().file_index;
    const int64_t lastSize = fs.file_size(lastFile);
    // The piece holding the last byte of the last file in this piece. With pieces of 100 bytes,
    // file A of 250 and file B of 350, piece 0 gives 2 and piece 2, shared by both, gives 5. An
    // empty last file gives p itself.
    const int last = lastSize > 0 ? int(fs.map_file(lastFile, lastSize - 1, 1).piece) : p;
    if (allSkipped)
      p = p < last ? last : p + 1; // nothing wanted here: neither declared nor read
    else if (touched)
    {
      // The range includes last, which is hashed whole even if the next file begins in it, so the
      // walk goes on behind it.
      if (!verifyPieces(pieces, p, last)) return false;
      p = last + 1;
    }
    else
    {
      // Declared without reading, since no file in this piece is touched and at least one is
      // wanted.
      pieces[size_t(p)] = kPresent;
      // The pieces up to the last file's last one lie wholly in that file.
      if (!skipped[size_t(int(lastFile))])
        for (int q = p + 1; q < last; ++q) pieces[size_t(q)] = kPresent;
      // Stops at last instead of passing it, because that piece may also hold the next file and
      // must be judged with it. When p is already last, the extra step keeps the loop moving.
      p = p < last ? last : p + 1;
    }
    project_.notifyProgress(float(double(p) * 100.0 / double(pieceCount)));
  }
  closeOpenFile();

  rd["mapped_files"] = std::move(mapped);
  rd["file_priority"] = std::move(priorities);
  rd["file sizes"] = std::move(sizes);
  rd["pieces"] = pieces;
  lt::bencode(std::back_inserter(resume_), rd);
  if (stopped()) return false;
  project_.notifyProgress(100.0f);
  return true;
}

// Marks the pieces from first to last, both included, whose hash matches the torrent's. A missing,
// short or different file leaves its piece at zero and is no failure; false means only that the
// action was stopped.
bool TsdProject::Update::verifyPieces(std::string &pieces, int first, int last)
{
  const lt::torrent_info &ti = torrentInfo();
  const lt::file_storage &fs = ti.files();
  std::vector<char> buffer(size_t(ti.piece_length()));
  for (int p = first; p <= last && p < ti.num_pieces(); ++p)
  {
    const lt::piece_index_t piece(p);
    const int size = ti.piece_size(piece);
    // Pad bytes count as zeros in the hash and are merely stepped over below, so bytes of the
    // previous piece must not remain.
    std::fill(buffer.begin(), buffer.end(), 0);
    bool good = true;
    size_t at = 0;
    for (const lt::file_slice &slice : fs.map_block(piece, 0, size))
    {
      if (stopped()) return false;
      if (fs.pad_file_at(slice.file_index))
      {
        at += size_t(slice.size);
        continue;
      }
      const std::string path = tsPathJoin(project_.folder(), relativePaths()[size_t(int(slice.file_index))]);
      // The descriptor outlives the piece and the call, so consecutive pieces of one file open it
      // once.
      if (openFile_ < 0 || openPath_ != path)
      {
        closeOpenFile();
        openFile_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (openFile_ < 0)
        {
          good = false;
          break;
        }
        openPath_ = path;
        posix_fadvise(openFile_, 0, 0, POSIX_FADV_SEQUENTIAL);
      }
      int64_t done = 0;
      while (done < slice.size)
      {
        // pread may deliver less than asked, hence the loop; end of file or an error leaves done
        // short and rejects the piece.
        const ssize_t got = pread(openFile_, buffer.data() + at + done, size_t(slice.size - done), slice.offset + done);
        if (got <= 0) break;
        done += got;
      }
      if (done != slice.size)
      {
        good = false;
        break;
      }
      at += size_t(slice.size);
    }
    // Hashes size bytes, not the whole buffer, as the torrent's last piece may be shorter.
    if (good && lt::hasher(buffer.data(), size).final() == ti.hash_for_piece(piece)) pieces[size_t(p)] = kPresent;
    project_.notifyProgress(float(double(p) * 100.0 / double(ti.num_pieces())));
  }
  return true;
}

// Uses up the built data: a second call returns false until buildResumeData has run again. On
// failure params keeps its content.
bool TsdProject::Update::loadResumeData(lt::add_torrent_params &params)
{
  if (resume_.empty()) return false;
  lt::error_code ec;
  lt::add_torrent_params read = lt::read_resume_data(resume_, ec);
  resume_.clear();
  if (ec)
  {
    tsLog("LT error: %s", ec.message().c_str());
    return false;
  }
  // Replaces params as a whole, so settings of the caller's own must be made after this call.
  params = std::move(read);
  return true;
}
