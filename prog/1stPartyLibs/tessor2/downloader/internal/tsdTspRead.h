// Reading manifest values: lenient accessors over the decoded bencode, the path check and the two
// file-list readers.
#pragma once

#include "tessor2/downloader/tsdTsp.h"

#include <libtorrent/bdecode.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsd_internal
{
using Node = lt::bdecode_node;

// Values are read leniently, as the value tree reads them: a missing member or a value of another
// kind reads as empty text, integer 0 or an empty list or dictionary; an integer given as decimal
// text reads as that integer, and an integer read as text is its decimal form. A key that repeats
// reads as its first value, as BitTorrent peers read it.

// The member of a dictionary; a null node when it is missing or the value is no dictionary.
Node member(const Node &dict, std::string_view key);
// A byte string's bytes without a copy; empty for any other kind.
std::string_view bytes(const Node &value);
// Text: a byte string's bytes, an integer's decimal form, else empty.
std::string text(const Node &value);
// Integer: an integer's value, a byte string's leading decimal number, else 0.
int64_t integer(const Node &value);
// Number of items of a list, 0 for any other kind.
int listSize(const Node &value);
// The key and value of entry i of a dictionary (0 <= i < dict_size()).
std::pair<std::string_view, Node> dictEntry(const Node &dict, int i);

// True when the manifest path of file #index stays inside the game folder (tsPathIsConfined);
// otherwise logs "Unsafe path found for file #%d %s" and answers false.
bool checkFilePath(std::string_view path, int index);
// Logs that line for a path refused for another reason.
void logUnsafePath(std::string_view path, int index);

// The paths of a manifest's files, added one by one, must lay out as the torrent lays them out: each
// names one file, and no file is the folder of another. The torrent compares them with ASCII letter
// case ignored and renames the second of two that collide ("a.1"), which would put that file where
// the manifest does not look for it.
//
// The set keeps no copy of the paths: it indexes the files already read (files, where each path
// added must be followed by its record before the next add) by the hash of their lower-cased paths
// and folders, and compares with those records on a hash match. A manifest of a hundred thousand
// files costs a few megabytes here instead of a copy of every path.
class PathSet
{
public:
  // expected: the number of files to come, so that the table of paths is sized once.
  PathSet(const std::vector<TsdTspFileRecord> &files, size_t expected);

  // False, logging "Duplicate path found for file #%d %s" or "Path of file #%d %s is both a file and a
  // folder", when the path collides with one added before.
  bool add(std::string_view path, int index);

private:
  // An open-addressed table of positions in files, by hash.
  struct Table
  {
    std::vector<uint64_t> hashes;
    std::vector<int32_t> positions; // -1: free
    size_t used = 0;
  };
  // True when a file of the table's kind matches the lower-cased key: the file itself (folder
  // false) or a file below that folder (folder true).
  bool holds(const Table &table, uint64_t hash, std::string_view key, bool folder) const;
  static void insert(Table &table, uint64_t hash, int32_t position);
  // Sizes the table for count entries (at most half full).
  static void resize(Table &table, size_t count);

  const std::vector<TsdTspFileRecord> &files_;
  Table paths_;   // every file by its path
  Table folders_; // every folder by the first file below it
  std::string key_;
};

// Logs "File count %d differs from the torrent's file count %d".
void logFileCountDiffers(int manifestCount, int torrentCount);
// Logs "File #%d %s differs from the torrent's file %s of %lld bytes".
void logFileDiffers(int index, const std::string &path, const std::string &torrentPath, int64_t length);

// The piece information of "info" must describe the files: a "piece length" above 0 that fits 32 bits,
// and a "pieces" byte string of 20 bytes per piece of the files' total length (pad files included).
// False, with a log line naming what is wrong, otherwise, also when the lengths are negative or their
// sum overflows.
bool checkPieces(const Node &info);

// The format 1 file reader: "tsp"/"files", checked against the torrent's own file list in "info".
bool readTspFilesV1(const Node &info, const Node &tsp, TsdTspData &out);

// The format 2 file reader: "info"/"files", tagged by "tsp"/"tags".
bool readTspFilesV2(const Node &info, const Node &tsp, TsdTspData &out);
} // namespace tsd_internal
