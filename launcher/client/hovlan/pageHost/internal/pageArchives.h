// Where the host's own addresses get their bytes: the archive built into the program (the bootstrap
// page and the window icon, under "this://app/") and zip archives opened by a page load (the
// launcher's scapp.zip under "this://scapp/", any other under "this://zip<n>/").
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Items of an archive in the host's own format: "VNPA", a 32-bit little-endian count, then per item
// a 32-bit name length, the name, a 32-bit data length and the data. The items view the bytes, which
// must outlive them. Empty when the bytes are not such an archive (bad magic, a length beyond the end).
std::map<std::string, std::string_view, std::less<>> parse_page_archive(std::string_view bytes);

// The items of the archive built into the program.
const std::map<std::string, std::string_view, std::less<>> &builtin_page_items();

// A zip archive kept open while pages are served from it (the open descriptor keeps the bytes a
// replacement of the file would take away).
class ZipPageArchive
{
public:
  // Largest entry served; a bigger one is refused.
  static constexpr uint64_t MAX_ENTRY_BYTES = 64ull << 20;

  // Opens the archive; null (the reason logged) when it cannot be read as a zip archive.
  static std::unique_ptr<ZipPageArchive> open(const std::string &path);
  ~ZipPageArchive();
  ZipPageArchive(const ZipPageArchive &) = delete;
  ZipPageArchive &operator=(const ZipPageArchive &) = delete;

  // True when the archive holds a file entry of that name ('\\' and '/' alike, letter case aside).
  bool has(std::string_view entry) const;
  // The entry's bytes; none when it is missing, too big or damaged (logged).
  std::optional<std::string> read(std::string_view entry) const;

  const std::string &path() const { return path_; }
  // The archive file's identity when it was opened.
  unsigned long long device() const { return device_; }
  unsigned long long inode() const { return inode_; }

private:
  ZipPageArchive() = default;
  long long locate(std::string_view entry) const;

  struct zip *zip_ = nullptr;
  std::string path_;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
};
