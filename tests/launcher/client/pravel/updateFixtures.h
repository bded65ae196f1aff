// Test fixtures of the self-updater's update: archives built entry by entry (any name, also hostile
// ones), and snapshots of a folder tree to compare before and after.
#pragma once

#include <openssl/evp.h>
#include <zip.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace update_fixtures
{
struct ZipItem
{
  std::string name; // as stored, unchecked
  std::string data;
  unsigned mode = 0; // Unix permission bits to record; 0 records none
};

// The bytes of a zip archive holding the items in order (stored, not compressed). scratch is a path the
// archive may be built at; it is removed afterwards.
inline std::string make_zip(const std::vector<ZipItem> &items, const std::string &scratch)
{
  int error = 0;
  ::unlink(scratch.c_str());
  zip_t *zip = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return std::string();
  for (const ZipItem &item : items)
  {
    zip_source_t *src = zip_source_buffer(zip, item.data.data(), item.data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, item.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (index < 0)
    {
      zip_source_free(src);
      zip_discard(zip);
      return std::string();
    }
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    if (item.mode)
      zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                       zip_uint32_t(S_IFREG | item.mode) << 16);
  }
  if (zip_close(zip) != 0)
  {
    zip_discard(zip);
    return std::string();
  }
  std::ifstream in(scratch, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(scratch.c_str());
  return bytes;
}

inline std::string sha256(const std::string &data)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; i++)
  {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Every entry below folder by relative path: "dir" for a folder, "link:<target>" for a symbolic link,
// else the sha256 of the file's bytes and its permission bits. Top-level names in skip are left out.
inline void snapshot_into(const std::string &folder, const std::string &prefix,
                          const std::vector<std::string> &skip, std::map<std::string, std::string> &out)
{
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent *e = ::readdir(dir))
  {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool skipped = false;
    for (const std::string &s : skip) skipped = skipped || (prefix.empty() && name == s);
    if (skipped) continue;
    const std::string path = folder + "/" + name, rel = prefix + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
    {
      out[rel] = "dir";
      snapshot_into(path, rel + "/", skip, out);
    }
    else if (S_ISLNK(st.st_mode))
    {
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof(target));
      out[rel] = "link:" + std::string(target, n > 0 ? size_t(n) : 0);
    }
    else
    {
      std::ifstream in(path, std::ios::binary);
      out[rel] = sha256(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())) +
                 " " + std::to_string(st.st_mode & 0777);
    }
  }
  ::closedir(dir);
}

inline std::map<std::string, std::string> snapshot(const std::string &folder,
                                                   const std::vector<std::string> &skip = {})
{
  std::map<std::string, std::string> out;
  snapshot_into(folder, "", skip, out);
  return out;
}
} // namespace update_fixtures
