/*
 * Turns decoded bencode nodes into plain values and uses them to check a manifest's paths and
 * piece data. member() gives a null node for anything missing, and the accessors read that as
 * empty or 0, so calls can be nested without tests, as checkPieces() does. PathSet::add() looks
 * each lower-cased path up in two hash tables, one of files and one of folders, whose slots hold
 * positions in the caller's record vector. Checks that refuse their input log the reason and
 * return false.
 */
#include "tessor2/downloader/internal/tsdTspRead.h"

#include "tessor2/base/TsParserVal.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsString.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace tsd_internal
{
Node member(const Node &dict, std::string_view key)
{
  // dict_find() expects a dictionary, so other kinds are turned away first.
  if (dict.type() != Node::dict_t) return Node();
  return dict.dict_find(lt::string_view(key.data(), key.size()));
}

// The view points into the buffer that was decoded, so it must not outlive that buffer.
std::string_view bytes(const Node &value)
{
  if (value.type() != Node::string_t) return std::string_view();
  const lt::string_view view = value.string_value();
  return std::string_view(view.data(), view.size());
}

std::string text(const Node &value)
{
  if (value.type() == Node::int_t) return std::to_string(value.int_value());
  return std::string(bytes(value));
}

int64_t integer(const Node &value)
{
  if (value.type() == Node::int_t) return value.int_value();
  if (value.type() != Node::string_t) return 0;
  // The value tree's rule for numbers in text (sign, blanks, clamping) applies unchanged.
  TsParserVal number;
  const std::string_view digits = bytes(value);
  number.setStringData(digits.data(), digits.size());
  return number.getInt();
}

int listSize(const Node &value)
{
  return value.type() == Node::list_t ? value.list_size() : 0;
}

std::pair<std::string_view, Node> dictEntry(const Node &dict, int i)
{
  const auto [key, value] = dict.dict_at(i);
  return {std::string_view(key.data(), key.size()), value};
}

bool checkFilePath(std::string_view path, int index)
{
  if (tsPathIsConfined(path)) return true;
  logUnsafePath(path, index);
  return false;
}

void logUnsafePath(std::string_view path, int index)
{
  // The view need not end in a null character, which %s relies on, hence the copy.
  tsLog("Unsafe path found for file #%d %s", index, std::string(path).c_str());
}

namespace
{
uint64_t hashOf(std::string_view key)
{
  return std::hash<std::string_view>()(key);
}

// True when text equals the lower-cased key with ASCII letter case ignored.
bool equalsLower(std::string_view text, std::string_view key)
{
  // Only text is lowered here; key must already be lower-case, or equal names would not match.
  if (text.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (tsLowerAscii(text[i]) != key[i]) return false;
  return true;
}
} // namespace

// Probes linearly from the hash's home slot until a free one. An equal hash only nominates a
// candidate; the recorded path decides, so colliding hashes do no harm.
bool PathSet::holds(const Table &table, uint64_t hash, std::string_view key, bool folder) const
{
  // A table that was never filled may have no slots at all, and the mask below would then wrap
  // around.
  if (table.used == 0) return false;
  const size_t mask = table.hashes.size() - 1;
  for (size_t slot = hash & mask; table.positions[slot] >= 0; slot = (slot + 1) & mask)
  {
    if (table.hashes[slot] != hash) continue;
    const std::string_view path = files_[size_t(table.positions[slot])].path;
    // For the folder key "data", the record "Data/a.bin" matches because a '/' follows the first
    // four characters; "database.bin" does not.
    if (folder ? path.size() > key.size() && path[key.size()] == '/' && equalsLower(path.substr(0, key.size()), key)
               : equalsLower(path, key))
      return true;
  }
  return false;
}

PathSet::PathSet(const std::vector<TsdTspFileRecord> &files, size_t expected) : files_(files)
{
  // Only the table of files is sized ahead; the folder table gets its slots at its first insert.
  resize(paths_, expected);
}

void PathSet::resize(Table &table, size_t count)
{
  // The size stays a power of two, which the slot masks require. A count of 100 goes 64, 128, 256,
  // the first size that holds twice the count.
  size_t size = 64;
  while (size < count * 2) size *= 2;
  if (size <= table.hashes.size()) return;
  Table grown;
  grown.hashes.assign(size, 0);
  grown.positions.assign(size, -1);
  // Slots depend on the table size, so entries are placed anew. The grown table has room for them
  // all, so insert() does not resize again from here.
  for (size_t slot = 0; slot < table.hashes.size(); ++slot)
    if (table.positions[slot] >= 0) insert(grown, table.hashes[slot], table.positions[slot]);
  table = std::move(grown);
}

// Does not look for duplicates; add() has done so. With 64 slots, the 33rd entry would pass half
// full, so the table first grows to 128.
void PathSet::insert(Table &table, uint64_t hash, int32_t position)
{
  // Kept at most half full, so that every probe ends soon at a free slot.
  if ((table.used + 1) * 2 > table.hashes.size()) resize(table, std::max<size_t>(32, table.used * 2));
  const size_t mask = table.hashes.size() - 1;
  size_t slot = hash & mask;
  while (table.positions[slot] >= 0) slot = (slot + 1) & mask;
  table.hashes[slot] = hash;
  table.positions[slot] = position;
  ++table.used;
}

bool PathSet::add(std::string_view path, int index)
{
  key_.assign(path);
  for (char &c : key_) c = tsLowerAscii(c);
  const std::string_view key = key_;
  const uint64_t hash = hashOf(key);
  // Clashes are sought both ways: after "a/b", the path "a" is refused because it is a folder;
  // after "a", the path "a/b" is refused because its parent is a file. Nothing is inserted until
  // every test has passed, so a refused path leaves the tables unchanged.
  bool clash = holds(folders_, hash, key, true);
  for (size_t slash = key.find('/'); !clash && slash != std::string_view::npos; slash = key.find('/', slash + 1))
    clash = holds(paths_, hashOf(key.substr(0, slash)), key.substr(0, slash), false);
  if (clash)
  {
    tsLog("Path of file #%d %s is both a file and a folder", index, std::string(path).c_str());
    return false;
  }
  if (holds(paths_, hash, key, false))
  {
    tsLog("Duplicate path found for file #%d %s", index, std::string(path).c_str());
    return false;
  }
  // This is the position the file's record will take once the caller appends it; until then the
  // slot points past the end of files_.
  const int32_t position = int32_t(files_.size());
  insert(paths_, hash, position);
  for (size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
  {
    const std::string_view folder = key.substr(0, slash);
    const uint64_t folderHash = hashOf(folder);
    // A folder is entered once: "x/y/1" enters "x" and "x/y", and a later "x/y/2" adds neither.
    if (!holds(folders_, folderHash, folder, true)) insert(folders_, folderHash, position);
  }
  return true;
}

void logFileCountDiffers(int manifestCount, int torrentCount)
{
  tsLog("File count %d differs from the torrent's file count %d", manifestCount, torrentCount);
}

void logFileDiffers(int index, const std::string &path, const std::string &torrentPath, int64_t length)
{
  tsLog("File #%d %s differs from the torrent's file %s of %lld bytes", index, path.c_str(), torrentPath.c_str(),
        static_cast<long long>(length));
}

bool checkPieces(const Node &info)
{
  const int64_t pieceLength = integer(member(info, "piece length"));
  // Also catches a missing entry, which reads as 0, and keeps the divisions below from dividing by
  // zero.
  if (pieceLength <= 0 || pieceLength > INT32_MAX)
  {
    tsLog("Wrong piece length %lld", static_cast<long long>(pieceLength));
    return false;
  }
  const Node pieces = member(info, "pieces");
  if (pieces.type() != Node::string_t)
  {
    tsLog("No pieces entry found");
    return false;
  }
  const int64_t hashBytes = pieces.string_length();
  if (hashBytes % 20 != 0)
  {
    tsLog("Wrong pieces entry size %lld", static_cast<long long>(hashBytes));
    return false;
  }

  // The total length of the torrent: every entry of "files", pad files included, or the one file's
  // "length".
  int64_t total = 0;
  const Node files = member(info, "files");
  // Without "files" the torrent is a single file, and "length" is read from info itself.
  const int count = files ? listSize(files) : 1;
  for (int i = 0; i < count; ++i)
  {
    const int64_t length = integer(member(files ? files.list_at(i) : info, "length"));
    if (length < 0)
    {
      tsLog("Wrong length %lld of file #%d", static_cast<long long>(length), i);
      return false;
    }
    if (__builtin_add_overflow(total, length, &total))
    {
      tsLog("Total length of the files overflows at file #%d", i);
      return false;
    }
  }
  // Rounds up without adding to total, which could overflow. A total of 100 with pieces of 32
  // needs 3 + 1 = 4 hashes, so 80 bytes.
  const int64_t needed = total / pieceLength + (total % pieceLength != 0 ? 1 : 0);
  if (hashBytes / 20 != needed)
  {
    tsLog("Pieces entry holds %lld hashes, the files need %lld", static_cast<long long>(hashBytes / 20),
          static_cast<long long>(needed));
    return false;
  }
  return true;
}
} // namespace tsd_internal
