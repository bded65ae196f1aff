// Test helper: builds manifest bytes from first principles with the library's own bencode writer.
//
//   std::string bytes = TspBuilder().format(2).file({"data", "a.bin"}, 10, sha1Of('a'))
//                           .tag("pack_hq", "", {"data/*"}).bytes();
#pragma once

#include "tessor2/base/TsBencoder.h"

#include <string>
#include <vector>

// 20 bytes that stand for a file's SHA-1.
inline std::string sha1Of(char c)
{
  return std::string(20, c);
}

class TspBuilder
{
public:
  TspBuilder()
  {
    info().dictMember("name").setString("game");
    info().dictMember("piece length").setInt(16384);
    tsp().dictMember("project").setString("proj");
    tsp().dictMember("version").setString("1.2.3");
    tsp().dictMember("folder").setString("Game\\Folder");
  }

  TsParserVal &root() { return root_; }
  TsParserVal &info() { return root_.dictMember("info"); }
  TsParserVal &tsp() { return root_.dictMember("tsp"); }

  // Removes a top-level key.
  TspBuilder &without(const std::string &key)
  {
    TsParserVal::Dict members = root_.getDict();
    members.erase(key);
    root_.setDict(std::move(members));
    return *this;
  }

  // Without "pieces" in "info", bytes() gives 20 made-up bytes for each piece of the files' total length
  // ("info"/"files", pad files included, else "info"/"length"); a test that sets "pieces" itself keeps
  // its own. This one leaves the key out.
  TspBuilder &withoutPieces()
  {
    autoPieces_ = false;
    TsParserVal::Dict members = info().getDict();
    members.erase("pieces");
    info().setDict(std::move(members));
    return *this;
  }

  TspBuilder &format(int version)
  {
    tsp().dictMember("tsp_version").setInt(version);
    return *this;
  }

  // A format 1 file, listed alike in "tsp"/"files" and in the torrent's "info"/"files".
  TspBuilder &v1File(const std::string &path, const std::string &hash, int64_t size)
  {
    tspEntry(path, hash, size);
    return torrentEntry(splitPath(path), size);
  }
  // Only in "tsp"/"files".
  TspBuilder &tspEntry(const std::string &path, const std::string &hash, int64_t size)
  {
    TsParserVal entry;
    entry.dictMember("path").setString(path);
    entry.dictMember("hash").setString(hash);
    entry.dictMember("size").setInt(size);
    append(tsp().dictMember("files"), entry);
    return *this;
  }
  // Only in "info"/"files".
  TspBuilder &torrentEntry(const std::vector<std::string> &path, int64_t length)
  {
    TsParserVal entry;
    setPath(entry, path);
    entry.dictMember("length").setInt(length);
    append(info().dictMember("files"), entry);
    return *this;
  }

  // A format 2 file of "info"/"files"; mtime and attr are left out when 0 or empty.
  TspBuilder &file(const std::vector<std::string> &path, int64_t length, const std::string &sha1,
                   int64_t mtime = 0, const std::string &attr = "")
  {
    TsParserVal entry;
    setPath(entry, path);
    entry.dictMember("length").setInt(length);
    entry.dictMember("sha1").setString(sha1);
    if (mtime) entry.dictMember("mtime").setInt(mtime);
    if (!attr.empty()) entry.dictMember("attr").setString(attr);
    append(info().dictMember("files"), entry);
    return *this;
  }
  TspBuilder &pad(int64_t length)
  {
    return file({".pad", std::to_string(length)}, length, sha1Of('0'), 0, "p");
  }

  // Masks of a tag for one platform key ("win64", "pc", or "" for every platform).
  TspBuilder &tag(const std::string &name, const std::string &platform, const std::vector<std::string> &masks)
  {
    TsParserVal list;
    TsParserVal::Array items(masks.size());
    for (size_t i = 0; i < masks.size(); ++i) items[i].setString(masks[i]);
    list.setArray(std::move(items));
    tsp().dictMember("tags").dictMember(name).dictMember(platform) = list;
    return *this;
  }

  std::string bytes() const
  {
    TsBencoder encoder;
    encoder.result = root_;
    const TsParserVal &info = root_.findMember("info");
    if (autoPieces_ && info.isDict() && !info.hasMember("pieces"))
      encoder.result.dictMember("info").dictMember("pieces").setString(madeUpPieces(info));
    std::string out;
    encoder.encode(out);
    return out;
  }

private:
  static std::string madeUpPieces(const TsParserVal &info)
  {
    const int64_t pieceLength = info.findMember("piece length").getInt();
    if (pieceLength <= 0) return std::string(20, 'P');
    int64_t total = info.findMember("length").getInt();
    if (info.hasMember("files"))
    {
      total = 0;
      for (const TsParserVal &file : info.findMember("files").getArray()) total += file.findMember("length").getInt();
    }
    if (total < 0) total = 0;
    return std::string(size_t(20 * ((total + pieceLength - 1) / pieceLength)), 'P');
  }

  static std::vector<std::string> splitPath(const std::string &path)
  {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i)
      if (i == path.size() || path[i] == '/' || path[i] == '\\')
      {
        parts.push_back(path.substr(start, i - start));
        start = i + 1;
      }
    return parts;
  }
  static void setPath(TsParserVal &entry, const std::vector<std::string> &path)
  {
    TsParserVal::Array parts(path.size());
    for (size_t i = 0; i < path.size(); ++i) parts[i].setString(path[i]);
    entry.dictMember("path").setArray(std::move(parts));
  }
  static void append(TsParserVal &list, const TsParserVal &item)
  {
    TsParserVal::Array items = list.getArray();
    items.push_back(item);
    list.setArray(std::move(items));
  }

  TsParserVal root_;
  bool autoPieces_ = true;
};
