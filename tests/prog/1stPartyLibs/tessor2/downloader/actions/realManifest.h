// A format 2 manifest with real piece hashes, made with libtorrent's torrent creator from a folder the
// test wrote: the torrent of <root>/<name> with each file's time and SHA-1, and pack tags.
#pragma once

#include "tessor2/base/tsFile.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>

#include <string>
#include <utility>
#include <vector>

struct RealManifest
{
  std::string project = "proj";
  std::string version = "1.0";
  int pieceLength = 16384;
  std::vector<std::pair<std::string, std::string>> tags; // tag -> one mask

  // Writes the manifest of root/name to tspPath; false when the torrent cannot be made.
  bool write(const std::string &root, const std::string &name, const std::string &tspPath) const
  {
    lt::file_storage fs;
    lt::add_files(fs, root + "/" + name);
    lt::create_torrent ct(fs, pieceLength, lt::create_torrent::modification_time | lt::create_torrent::v1_only);
    lt::error_code ec;
    lt::set_piece_hashes(ct, root, ec);
    if (ec) return false;
    lt::entry e = ct.generate();
    for (lt::entry &file : e["info"]["files"].list())
    {
      std::string path = root + "/" + name;
      for (const lt::entry &part : file["path"].list()) path += "/" + part.string();
      std::vector<uint8_t> bytes;
      if (!tsReadFile(path, bytes)) return false;
      file["sha1"] = lt::hasher(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).final().to_string();
    }
    lt::entry &tsp = e["tsp"];
    tsp["tsp_version"] = 2;
    tsp["project"] = project;
    tsp["version"] = version;
    for (const auto &tag : tags) tsp["tags"][tag.first][""].list().push_back(tag.second);
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), e);
    return tsWriteFile(tspPath, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
};
