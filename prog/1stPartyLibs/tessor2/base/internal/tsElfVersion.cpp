/*
 * Finds the version stamp of an ELF file by walking its section table, for 32-bit and 64-bit files
 * of either byte order. The work runs in a fixed order: open and size the file, decode and check
 * the header into a Layout, load the section that holds the names, then search the table for the
 * stamp and parse its text. Each step relies on the checks of the one before. File bytes come in
 * only through ElfFile::readAt, which refuses ranges outside the file, and multi-byte fields are
 * decoded through Order.
 */
#include "tessor2/base/internal/tsElfVersion.h"

#include "vnfs/uniqueFd.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ts_internal
{
namespace
{
constexpr char kSectionName[] = ".vnversion";
constexpr uint64_t kMaxStamp = 64; // "65535.65535.65535.65535" and room to spare

// A read-only file with bounds-checked reads at absolute offsets.
class ElfFile
{
public:
  explicit ElfFile(const char *path) : fd(::open(path, O_RDONLY | O_CLOEXEC)) {}

  bool opened() const { return fd.valid(); }

  // Must succeed before the first readAt: size is 0 until then, so a non-empty read would be
  // refused. Only regular files pass, because st_size bounds every later read.
  bool statSize()
  {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode))
    {
      errno = EINVAL;
      return false;
    }
    size = uint64_t(st.st_size);
    return true;
  }

  // Reads exactly len bytes at off; false (errno EINVAL) when the range is outside the file.
  bool readAt(uint64_t off, void *dst, uint64_t len) const
  {
    // Compares by subtraction because off + len could wrap around for hostile or damaged offsets.
    // With size 100, off 90 and len 20, only 10 bytes remain and the read is refused.
    if (off > size || len > size - off)
    {
      errno = EINVAL;
      return false;
    }
    auto *p = static_cast<char *>(dst);
    while (len > 0)
    {
      ssize_t n = ::pread(fd.get(), p, len, off_t(off));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
      {
        // End of file inside a checked range means the file shrank after statSize; pread sets no
        // errno for that, so one is supplied.
        if (n == 0) errno = EIO;
        return false;
      }
      p += n;
      off += uint64_t(n);
      len -= uint64_t(n);
    }
    return true;
  }

  vnfs::UniqueFd fd;
  uint64_t size = 0;
};

// Integers in the file's byte order.
struct Order
{
  bool big = false;
  uint64_t get(const unsigned char *p, int n) const
  {
    uint64_t v = 0;
    // Takes the least significant byte first, whichever end it is stored at. The big-endian bytes
    // 12 34 (hex) give p[1] = 34, then p[0] = 12 shifted by 8, so 0x1234.
    for (int i = 0; i < n; i++) v |= uint64_t(p[big ? n - 1 - i : i]) << (8 * i);
    return v;
  }
};

struct Section
{
  uint32_t name = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t type = 0;
  uint32_t link = 0;
};

struct Layout
{
  bool is64 = false;
  Order order;
  uint64_t shoff = 0;
  uint64_t shentsize = 0;
  uint64_t shnum = 0;
  uint64_t shstrndx = 0;
};

// Decodes the header at the given index into s. The offset arithmetic cannot wrap only because
// read_layout has checked the table against the file size; its own earlier call uses index 0,
// where the product is 0.
bool read_section(const ElfFile &f, const Layout &l, uint64_t index, Section &s)
{
  unsigned char buf[sizeof(Elf64_Shdr)];
  const uint64_t need = l.is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  if (l.shentsize < need || index >= l.shnum) return false;
  if (!f.readAt(l.shoff + index * l.shentsize, buf, need)) return false;
  const Order &o = l.order;
  // Name and type are the first two 32-bit words in both classes; the later fields differ in
  // offset and width.
  s.name = uint32_t(o.get(buf + 0, 4));
  s.type = uint32_t(o.get(buf + 4, 4));
  if (l.is64)
  {
    s.offset = o.get(buf + offsetof(Elf64_Shdr, sh_offset), 8);
    s.size = o.get(buf + offsetof(Elf64_Shdr, sh_size), 8);
    s.link = uint32_t(o.get(buf + offsetof(Elf64_Shdr, sh_link), 4));
  }
  else
  {
    s.offset = o.get(buf + offsetof(Elf32_Shdr, sh_offset), 4);
    s.size = o.get(buf + offsetof(Elf32_Shdr, sh_size), 4);
    s.link = uint32_t(o.get(buf + offsetof(Elf32_Shdr, sh_link), 4));
  }
  return true;
}

ElfVersionError read_layout(const ElfFile &f, Layout &l)
{
  unsigned char id[EI_NIDENT];
  if (f.size < EI_NIDENT || !f.readAt(0, id, EI_NIDENT) || memcmp(id, ELFMAG, SELFMAG) != 0)
    return ElfVersionError::NotElf;
  if (id[EI_CLASS] != ELFCLASS32 && id[EI_CLASS] != ELFCLASS64) return ElfVersionError::NotElf;
  if (id[EI_DATA] != ELFDATA2LSB && id[EI_DATA] != ELFDATA2MSB) return ElfVersionError::NotElf;
  l.is64 = id[EI_CLASS] == ELFCLASS64;
  l.order.big = id[EI_DATA] == ELFDATA2MSB;

  unsigned char h[sizeof(Elf64_Ehdr)];
  const uint64_t hsize = l.is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  if (!f.readAt(0, h, hsize)) return ElfVersionError::NotElf;
  const Order &o = l.order;
  if (l.is64)
  {
    l.shoff = o.get(h + offsetof(Elf64_Ehdr, e_shoff), 8);
    l.shentsize = o.get(h + offsetof(Elf64_Ehdr, e_shentsize), 2);
    l.shnum = o.get(h + offsetof(Elf64_Ehdr, e_shnum), 2);
    l.shstrndx = o.get(h + offsetof(Elf64_Ehdr, e_shstrndx), 2);
  }
  else
  {
    l.shoff = o.get(h + offsetof(Elf32_Ehdr, e_shoff), 4);
    l.shentsize = o.get(h + offsetof(Elf32_Ehdr, e_shentsize), 2);
    l.shnum = o.get(h + offsetof(Elf32_Ehdr, e_shnum), 2);
    l.shstrndx = o.get(h + offsetof(Elf32_Ehdr, e_shstrndx), 2);
  }
  if (l.shoff == 0) return ElfVersionError::NoSection;

  // Extended numbering: the real counts live in section 0.
  if (l.shnum == 0 || l.shstrndx == SHN_XINDEX)
  {
    Section zero;
    uint64_t realNum = l.shnum;
    // A count of one lets read_section accept index 0 while the real count is still unknown.
    l.shnum = 1;
    if (!read_section(f, l, 0, zero)) return ElfVersionError::NotElf;
    l.shnum = realNum == 0 ? zero.size : realNum;
    if (l.shstrndx == SHN_XINDEX) l.shstrndx = zero.link;
  }
  // Every header must lie inside the file; this also bounds the loop below by the file size.
  const uint64_t need = l.is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  // Dividing the remaining bytes avoids overflow in shnum * shentsize. With 640 bytes left and
  // 64-byte headers, at most 10 sections are accepted. The first test also keeps the divisor from
  // being zero.
  if (l.shentsize < need || l.shoff > f.size || l.shnum > (f.size - l.shoff) / l.shentsize)
    return ElfVersionError::NotElf;
  if (l.shstrndx >= l.shnum) return ElfVersionError::NotElf;
  return ElfVersionError::None;
}
} // namespace

// The end of the text is handled as a zero byte, so one branch closes both inner and last numbers.
// "1.2" gives 1, 2, 0, 0, while "", "1." and a fifth number fail. out changes only on success.
bool parse_version_text(const char *text, uint32_t len, ElfVersion &out)
{
  ElfVersion v;
  int part = 0;
  bool digit = false;
  uint64_t value = 0;
  for (uint32_t i = 0;; i++)
  {
    const char c = i < len ? text[i] : 0;
    if (c >= '0' && c <= '9')
    {
      value = value * 10 + uint64_t(c - '0');
      // Checked after every digit, so value never grows far enough to overflow its 64 bits.
      if (value > 0xFFFFFFFFu) return false;
      digit = true;
    }
    else if (c == '.' || c == 0)
    {
      if (!digit || part > 3) return false;
      v.part[part++] = uint32_t(value);
      value = 0;
      digit = false;
      if (c == 0) break;
    }
    else
      return false;
  }
  out = v;
  return true;
}

ElfVersionError read_elf_version(const char *path, ElfVersion &out)
{
  ElfFile f(path);
  if (!f.opened() || !f.statSize()) return ElfVersionError::Open;

  Layout l;
  if (ElfVersionError e = read_layout(f, l); e != ElfVersionError::None) return e;

  Section names;
  if (!read_section(f, l, l.shstrndx, names) || names.type != SHT_STRTAB) return ElfVersionError::NotElf;

  // Index 0 is the reserved null section, so the search starts at 1. The first section with a
  // matching name decides the result.
  for (uint64_t i = 1; i < l.shnum; i++)
  {
    Section s;
    if (!read_section(f, l, i, s)) return ElfVersionError::NotElf;
    char name[sizeof(kSectionName)];
    // The length includes the terminating zero, 11 bytes in all, so a longer name that merely
    // starts with ".vnversion" does not match. Names too close to the table's end are skipped.
    if (s.name >= names.size || names.size - s.name < sizeof(kSectionName)) continue;
    if (!f.readAt(names.offset + s.name, name, sizeof(name)) || memcmp(name, kSectionName, sizeof(name)) != 0)
      continue;

    // A section of this type occupies no bytes in the file, so its offset points at nothing of its
    // own.
    if (s.type == SHT_NOBITS) return ElfVersionError::BadSection;
    char stamp[kMaxStamp];
    const uint64_t len = s.size < kMaxStamp ? s.size : kMaxStamp;
    if (!f.readAt(s.offset, stamp, len)) return ElfVersionError::BadSection;
    return parse_version_text(stamp, uint32_t(len), out) ? ElfVersionError::None : ElfVersionError::BadText;
  }
  return ElfVersionError::NoSection;
}

} // namespace ts_internal
