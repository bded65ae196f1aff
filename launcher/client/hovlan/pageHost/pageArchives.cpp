/*
 * Finds page files by entry name in two kinds of archive: a packed byte block linked into the
 * program, and zip files on disk. The packed block is parsed once into a map whose values are
 * views into the block itself, so file data is not copied. A zip is opened through a descriptor
 * and stays open as long as its object lives; a lookup turns the name into an index, and a read
 * copies the whole entry out.
 */
#include "hovlan/pageHost/internal/pageArchives.h"

#include "engine2/kernel/debug.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

// The archive built into the program (generated at build time).
extern const unsigned char vn_builtin_page_archive[];
extern const size_t vn_builtin_page_archive_size;

namespace
{
// Needs pos <= bytes.size(), since the unsigned subtraction would wrap otherwise. The low byte
// comes first: 2C 01 00 00 reads as 300.
bool read_u32(std::string_view bytes, size_t &pos, uint32_t &value)
{
  if (bytes.size() - pos < 4) return false;
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + pos);
  value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  pos += 4;
  return true;
}

bool read_piece(std::string_view bytes, size_t &pos, std::string_view &piece)
{
  uint32_t n;
  // Comparing n with what is left, instead of adding it to pos, cannot overflow. On failure pos
  // may already be past the length, so callers must give up.
  if (!read_u32(bytes, pos, n) || bytes.size() - pos < n) return false;
  piece = bytes.substr(pos, n);
  pos += n;
  return true;
}

// Zip entry names with '/' as separator.
std::string zip_name(std::string_view entry)
{
  std::string name(entry);
  for (char &c : name)
    if (c == '\\') c = '/';
  return name;
}
} // namespace

std::map<std::string, std::string_view, std::less<>> parse_page_archive(std::string_view bytes)
{
  std::map<std::string, std::string_view, std::less<>> items;
  size_t pos = 4;
  uint32_t count;
  // The magic is tested first: a match proves that at least 4 bytes exist, which read_u32 needs
  // with pos at 4.
  if (bytes.substr(0, 4) != "VNPA" || !read_u32(bytes, pos, count)) return {};
  for (uint32_t i = 0; i < count; i++)
  {
    std::string_view name, data;
    // One truncated piece rejects the whole archive, so a count that is too large ends here once
    // the bytes run out.
    if (!read_piece(bytes, pos, name) || !read_piece(bytes, pos, data)) return {};
    // Of two equal names the first is kept.
    items.emplace(std::string(name), data);
  }
  return items;
}

const std::map<std::string, std::string_view, std::less<>> &builtin_page_items()
{
  static const auto items = parse_page_archive(std::string_view(
      reinterpret_cast<const char *>(vn_builtin_page_archive), vn_builtin_page_archive_size));
  return items;
}

std::unique_ptr<ZipPageArchive> ZipPageArchive::open(const std::string &path)
{
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
  {
    logdbg("Couldn't open %s, error %d", path.c_str(), fd < 0 ? errno : EISDIR);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  int err = 0;
  // libzip owns the descriptor once the open succeeds.
  zip_t *z = zip_fdopen(fd, ZIP_CHECKCONS, &err);
  if (!z)
  {
    close(fd);
    logdbg("Couldn't open %s, error %d", path.c_str(), err);
    return nullptr;
  }
  std::unique_ptr<ZipPageArchive> a(new ZipPageArchive);
  a->zip_ = z;
  a->path_ = path;
  // Taken from the open descriptor, so the pair identifies the file really opened even if the path
  // is replaced later.
  a->device_ = st.st_dev;
  a->inode_ = st.st_ino;
  logdbg("Loading archive from file: %s", path.c_str());
  return a;
}

ZipPageArchive::~ZipPageArchive()
{
  if (zip_) zip_discard(zip_);
}

long long ZipPageArchive::locate(std::string_view entry) const
{
  std::string name = zip_name(entry);
  if (name.empty() || name.back() == '/') return -1;
  // An exact match wins; case is ignored only when there is none.
  zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_ENC_GUESS);
  if (index < 0) index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  return index;
}

bool ZipPageArchive::has(std::string_view entry) const
{
  return locate(entry) >= 0;
}

std::optional<std::string> ZipPageArchive::read(std::string_view entry) const
{
  long long index = locate(entry);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
  {
    logdbg("Couldn't retrieve information about file #%d", int(index));
    return std::nullopt;
  }
  // Tested before the buffer below is allocated with this size.
  if (st.size > MAX_ENTRY_BYTES)
  {
    logdbg("Couldn't read %s from zip archive: %llu bytes, more than %llu", std::string(entry).c_str(),
           (unsigned long long)st.size, (unsigned long long)MAX_ENTRY_BYTES);
    return std::nullopt;
  }
  zip_file_t *f = zip_fopen_index(zip_, index, 0);
  if (!f)
  {
    logdbg("Couldn't open %s in zip archive", std::string(entry).c_str());
    return std::nullopt;
  }
  std::string data(size_t(st.size), '\0');
  zip_int64_t n = data.empty() ? 0 : zip_fread(f, data.data(), data.size());
  zip_fclose(f);
  // An error (-1) and a short read both end here, so callers never get partial data.
  if (n != zip_int64_t(data.size()))
  {
    logdbg("Couldn't read %s from zip archive", std::string(entry).c_str());
    return std::nullopt;
  }
  return data;
}
