/*
 * Hashes a folder into a v1 torrent and writes it up to twice: plain, for a seeder, and with the
 * "tsp" dictionary added. The SHA-1 digests go into "info" before either encoding, so both files
 * carry the same info dictionary and therefore the same info hash.
 */
#include "support/bt/TestManifest.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
bool writeBytes(const std::string &path, const std::vector<char> &bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out.flush());
}

// SHA-1 of a file, read in blocks so large games need no whole-file buffer.
bool fileSha1(const std::string &path, std::string &digest)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  lt::hasher h;
  std::vector<char> block(1 << 20);
  // The last, short block sets the stream's fail state but still has bytes to hash, hence the
  // gcount test: 1.5 MiB is read as 1048576 bytes, then 524288, then 0, which ends the loop.
  while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
    h.update(block.data(), int(in.gcount()));
  digest = h.final().to_string();
  return true;
}
} // namespace

bool makeTestManifest(const std::string &gameFolder, const std::string &tspPath, const TestManifest &manifest,
  const std::string &torrentPath)
{
  const std::filesystem::path folder(gameFolder);
  lt::file_storage fs;
  lt::add_files(fs, folder.string());
  if (fs.num_files() == 0) return false;
  lt::create_torrent ct(fs, manifest.pieceSize, lt::create_torrent::modification_time | lt::create_torrent::v1_only);
  lt::error_code ec;
  // Paths in the file storage begin with the folder's own name, so they are resolved from its
  // parent.
  lt::set_piece_hashes(ct, folder.parent_path().string(), ec);
  if (ec) return false;
  lt::entry e = ct.generate();
  // The manifest names each file's SHA-1 inside the torrent's file list (a one-file torrent has none).
  if (e["info"].find_key("files"))
    for (lt::entry &file : e["info"]["files"].list())
    {
      // The "path" list leaves out the torrent's name: {"hq", "a.bin"} becomes folder/hq/a.bin.
      std::string path = folder.string();
      for (const lt::entry &part : file["path"].list()) path += "/" + part.string();
      std::string digest;
      if (!fileSha1(path, digest)) return false;
      file["sha1"] = digest;
    }
  // Encoded before "tsp" is added below, which keeps that dictionary out of the plain torrent.
  std::vector<char> torrent;
  lt::bencode(std::back_inserter(torrent), e);
  if (!torrentPath.empty() && !writeBytes(torrentPath, torrent)) return false;
  lt::entry &tsp = e["tsp"];
  tsp["tsp_version"] = 2;
  tsp["project"] = manifest.project;
  tsp["version"] = manifest.version;
  for (const auto &[tag, patterns] : manifest.tags)
    for (const std::string &pattern : patterns) tsp["tags"][tag][""].list().push_back(pattern);
  std::vector<char> bytes;
  lt::bencode(std::back_inserter(bytes), e);
  return writeBytes(tspPath, bytes);
}
