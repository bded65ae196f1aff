// ZipFileSet: every entry of a zip archive read into memory, looked up by name.
//
// The launcher reads small archives whole (the page set's settings.dist.blk, settings packs, the
// settings pack carried inside a game manifest) and then picks entries by name:
//
//   ZipFileSet set(tsPathJoin(app::resources_folder, "scapp.zip"));
//   if (MemGeneralLoadCB *blk = set.get("settings.dist.blk")) defaults.loadFromStream(*blk);
//
// Names are kept in the library's normal form ('\\' becomes '/', no trailing separator) and compared
// case-insensitively, so "Cfg\\A.blk" and "cfg/a.blk" are one entry (the later one in the archive wins).
// Folder entries become empty streams. The archive's sizes are outside input: an entry larger than
// Limits::entryBytes, or one that would take the set past Limits::setBytes, is refused and logged,
// never allocated. Every problem is a debug-level engine log line. One thread uses a set at a time.
#pragma once

#include "engine2/ioSys/memIoLoad.h"
#include "tessor2/base/tsPath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct zip;

class ZipFileSet
{
public:
  // Bounds on what one archive may make the set hold.
  struct Limits
  {
    uint64_t entryBytes = 64ull << 20; // one entry
    uint64_t setBytes = 256ull << 20;  // all entries together
  };

  ZipFileSet() = default;
  explicit ZipFileSet(Limits limits) : limits_(limits) {}
  // Reads the archive at path (openFile).
  explicit ZipFileSet(const std::string &path);
  // Frees every stream (clear).
  ~ZipFileSet();
  ZipFileSet(const ZipFileSet &) = delete;
  ZipFileSet &operator=(const ZipFileSet &) = delete;

  // Reads the zip file at path ("." and ".." resolved first) in place of the set's content. A path that
  // is not a regular file, or a file that does not open as a consistent archive, logs "Couldn't open %s,
  // error %d" (libzip's error code: 9 no such file, 11 not a regular file or not openable, 19 not a zip
  // archive) and leaves the set as it was; otherwise logs "Loading archive from file: %s" and reads
  // every entry. True when the archive opened.
  bool openFile(const std::string &path);

  // The same for an archive in memory; the bytes are only read during the call. Logs "Couldn't open
  // in-memory zip archive, error %d, %d" or "Couldn't read in-memory zip archive, error %d, %d" (libzip's
  // and the system's error codes) and leaves the set as it was when it does not open. True when it opened.
  bool openMemory(const void *data, size_t size);

  // The stream of the entry named name (any letter case, either separator), rewound to its start; null
  // for an empty name or a name the set does not hold. The stream stays owned by the set.
  MemGeneralLoadCB *get(std::string_view name);

  // Frees every stream.
  void clear();

  // Number of entries held.
  size_t size() const { return files_.size(); }

private:
  // Replaces the content with the entries of the open archive. An entry whose information, opening or
  // reading fails (or that is refused by the limits) is logged and left out; the others are kept.
  void readAll(zip *archive);

  Limits limits_;
  TsPathMap<std::unique_ptr<MemGeneralLoadCB>> files_;
};
