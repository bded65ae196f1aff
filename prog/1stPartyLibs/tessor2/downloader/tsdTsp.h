// Package manifests (".tsp" files): the parsed record TsdTspData with its file records, the loader and
// the parser.
//
// A manifest is a bencoded BitTorrent metainfo dictionary with an extra "tsp" dictionary naming the
// project, its version and folder, and (format 2) tags that group files into content packs and
// archives to unpack:
//
//   TsdTspData tsp;
//   if (tsdLoadTspFile(path, tsp, 0))
//     for (const TsdTspFileRecord &f : tsp.files) ...
//
// Format 1 lists the files in "tsp"/"files" ({path, hash, size}); format 2 ("tsp"/"tsp_version" 2
// or more) reads the torrent's own file list ("info"/"files" with "sha1", optional "mtime" and pad
// files) and tags ("tsp"/"tags": tag -> platform key -> path masks). Tag and pack names compare with
// ASCII letter case ignored. Every file path is checked to stay inside the game folder; the info hash
// is the SHA-1 of the "info" value's bytes as they stand in the file.
#pragma once

#include "tessor2/downloader/tsdDigest.h"

#include <libtorrent/bdecode.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Order of tag and pack names: bytes compared after ASCII tolower; on a common prefix the shorter
// name comes first. Names that differ only in letter case are one key.
struct TsdNameLess
{
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using TsdNameSet = std::set<std::string, TsdNameLess>;

// True when the names are equal with ASCII letter case ignored.
bool tsdNameEquals(std::string_view a, std::string_view b);

// The beginning of the tags that put files in a content pack: "pack_<name>".
inline constexpr char kTsdPackTagPrefix[] = "pack_";

// Archive kinds of tagged files.
enum : int32_t
{
  TSD_ARCHIVE_NONE = 0,
  TSD_ARCHIVE_BIN = 1,  // tag "bin"
  TSD_ARCHIVE_EXE = 2,  // tag "exe"
  TSD_ARCHIVE_SIGN = 3, // tag "sign"
};

// File states set by the checks and finishing steps.
enum : int32_t
{
  TSD_FILE_UNKNOWN = 0,  // after parsing
  TSD_FILE_COMPLETE = 1, // verified or complete
  TSD_FILE_UNWANTED = 2, // left out by the pack selection
  TSD_FILE_PENDING = 3,  // to be fetched
};

// One file of the manifest.
struct TsdTspFileRecord
{
  std::string path;  // relative to the game folder, normal form, never leaving it
  int64_t size = 0;  // above 0
  int64_t mtime = 0; // Unix seconds from "mtime" (format 2), 0 when absent
  std::string hash;  // format 1: the "hash" text as written; format 2: hex of "sha1"
  TsdNameSet tags;
  uint8_t archive = 0;   // 1 when tagged "bin", "exe" or "sign"
  uint8_t inPack = 0;    // 1 when a tag begins with "pack_"
  uint8_t ignorable = 0; // 1 when tagged "ignorable": a failure to finish it does not fail its pack
  int32_t archiveKind = TSD_ARCHIVE_NONE; // the last archive tag in tag order wins
  int32_t state = TSD_FILE_UNKNOWN;

  // True when any of the names is one of the file's tags (letter case ignored).
  bool hasAnyTag(const TsdNameSet &names) const;
};

// A parsed manifest. Owned by its caller, used by one thread at a time; reusable across parses.
struct TsdTspData
{
  std::string project;
  std::string version;
  std::string name; // the torrent name ("info"/"name")
  TsdNameSet packs; // pack names: every "pack_" tag with masks for this platform, less the prefix
  int32_t pieceLength = 0;
  bool hasPadFiles = false;
  std::vector<TsdTspFileRecord> files; // manifest order, pad files left out; index = position
  std::map<std::string, std::vector<int32_t>, TsdNameLess> tagFiles; // tag -> file indexes
  TsdSha1 infoHash{};
  std::vector<uint8_t> pieces;                  // "info"/"pieces", only with TSD_TSP_KEEP_PIECES
  std::map<std::string, std::string> extraKeys; // other top-level keys, only with TSD_TSP_KEEP_EXTRA
  std::string folder;

  // Empties every field.
  void reset();
};

// Flags of tsdLoadTspFile and tsdParseTsp.
enum : int
{
  TSD_TSP_KEEP_PIECES = 1, // keep "info"/"pieces" in pieces
  TSD_TSP_KEEP_EXTRA = 2,  // keep the other top-level keys in extraKeys (byte strings; else empty)
};

// Reads the whole file and parses it. An unreadable file logs "Couldn't load file %s"; otherwise
// "Parsing %s..." is logged and the parser's answer returned.
bool tsdLoadTspFile(const std::string &path, TsdTspData &out, int flags);

// Parses manifest bytes into out, which is emptied first. False when the bytes are not bencode (no
// log line), when the manifest has no "info" dictionary (no info hash can be computed), when its
// file list is invalid (a log line names the file: no name, hash or size, a path that could leave the
// game folder, a path given twice or naming both a file and a folder, letter case ignored), or when
// "piece length" and "pieces" do not describe the files' total length. After a failure out holds what
// was read before it and must be treated as invalid as a whole.
bool tsdParseTsp(std::string_view bytes, TsdTspData &out, int flags);

// Decodes manifest bytes once, for tsdParseTsp and for whatever else the caller reads of the same
// manifest. The node refers to the bytes, which must outlive it; a null node with ec set when the
// bytes are not bencode.
lt::bdecode_node tsdDecodeTsp(std::string_view bytes, lt::error_code &ec);

// tsdParseTsp on a manifest decoded by tsdDecodeTsp.
bool tsdParseTsp(const lt::bdecode_node &root, TsdTspData &out, int flags);

// Process-wide switch: once set, format 2 tags never use the "win64" mask lists. Never cleared.
void tsdDisableWin64();
bool tsdWin64Disabled();
