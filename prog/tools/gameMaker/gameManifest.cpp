/*
 * Builds one torrent tree in memory and writes it up to twice. Each file's SHA-1 goes into the
 * "info" part before the first write, so the plain torrent and the manifest both carry it. The
 * "tsp" dictionary and the extra entries are added at the top level only after the plain torrent
 * has been encoded. Both files go through writeBytes, which turns a failed write into a reason
 * with the system's error text.
 */
#include "tools/gameMaker/gameMaker.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/gameMaker/internal/gameMakerFail.h"
#include "vnfs/atomicWrite.h"

namespace
{
bool writeBytes(const std::string &path, const std::vector<char> &bytes, std::string *error)
{
  const vnfs::WriteResult r = vnfs::write_file_atomically(
      path, [&](int fd) { return vnfs::write_all(fd, bytes.data(), bytes.size()); });
  if (r == vnfs::WriteResult::Written) return true;
  return gameMakerFail(error, "cannot write " + path + ": " + std::strerror(errno));
}

// SHA-1 of a file, read in blocks so that large games need no whole-file buffer.
bool fileSha1(const std::string &path, std::string &digest)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  lt::hasher h;
  std::vector<char> block(1 << 20);
  // The last read usually comes up short and fails the stream, so gcount tells whether bytes are
  // left to hash. A file of 1.5 MiB gives a full block, then half a block, then 0, which ends the
  // loop.
  while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
    h.update(block.data(), int(in.gcount()));
  // These are the 20 raw bytes of the digest, not hex text.
  digest = h.final().to_string();
  return true;
}
} // namespace

bool makeGameManifest(const std::string &gameFolder, const std::string &tspPath, const GameManifest &manifest,
                      const std::string &torrentPath, std::string *error)
{
  if (manifest.project.empty() || manifest.version.empty())
    return gameMakerFail(error, "the manifest needs a project and a version");
  std::error_code fsError;
  // Making the path absolute and normal gives "." a real name: inside /srv/game it becomes
  // "/srv/game/", whose trailing slash is dropped below.
  const std::filesystem::path folder = std::filesystem::absolute(gameFolder, fsError).lexically_normal();
  if (fsError || !std::filesystem::is_directory(folder, fsError))
    return gameMakerFail(error, gameFolder + " is not a folder");
  // "a/b/" would make a torrent without a name.
  const std::filesystem::path root = folder.has_filename() ? folder : folder.parent_path();

  lt::file_storage fs;
  lt::add_files(fs, root.string());
  if (fs.num_files() == 0) return gameMakerFail(error, gameFolder + " holds no files");
  lt::create_torrent ct(fs, manifest.pieceSize,
                        lt::create_torrent::modification_time | lt::create_torrent::v1_only);
  lt::error_code ec;
  // The stored paths begin with the folder's own name, so hashing starts from its parent:
  // "/srv/v2" for "/srv/v2/game".
  lt::set_piece_hashes(ct, root.parent_path().string(), ec);
  if (ec) return gameMakerFail(error, "cannot hash " + gameFolder + ": " + ec.message());
  lt::entry e = ct.generate();
  // The manifest names each file's SHA-1 inside the torrent's file list (a one-file torrent has none).
  if (e["info"].find_key("files"))
    for (lt::entry &file : e["info"]["files"].list())
    {
      // The path list leaves out the torrent's name, so the parts are joined to root: "content"
      // and "extra.bin" give root/content/extra.bin.
      std::string path = root.string();
      for (const lt::entry &part : file["path"].list()) path += "/" + part.string();
      std::string digest;
      if (!fileSha1(path, digest)) return gameMakerFail(error, "cannot read " + path);
      file["sha1"] = digest;
    }
  std::vector<char> torrent;
  lt::bencode(std::back_inserter(torrent), e);
  // The torrent is written first; when that fails, the manifest file is left untouched.
  if (!torrentPath.empty() && !writeBytes(torrentPath, torrent, error)) return false;

  lt::entry &tsp = e["tsp"];
  tsp["tsp_version"] = 2;
  tsp["project"] = manifest.project;
  tsp["version"] = manifest.version;
  // Each tag becomes a dictionary whose empty key holds the list of patterns. A tag without
  // patterns leaves no entry.
  for (const auto &[tag, patterns] : manifest.tags)
    for (const std::string &pattern : patterns) tsp["tags"][tag][""].list().push_back(pattern);
  // Added last, so an extra entry with the name of an existing top-level key replaces it.
  for (const auto &[key, bytes] : manifest.extraEntries) e[key] = bytes;
  std::vector<char> bytes;
  lt::bencode(std::back_inserter(bytes), e);
  return writeBytes(tspPath, bytes, error);
}
