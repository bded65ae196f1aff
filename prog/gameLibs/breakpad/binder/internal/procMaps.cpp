/*
 * Reads the state of the own process: parse_maps turns the text of the maps file into entries, and
 * find_modules picks the mapped ELF files out of them and looks up their build ids. Memory is read
 * through read_own_memory, where a bad address shows up as a short count instead of a fault, so
 * the headers of a mapping can be examined before anything is known about them.
 */
#include "gameLibs/breakpad/binder/internal/procMaps.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

namespace breakpad::detail
{
namespace
{
constexpr uint32_t GNU_BUILD_ID_NOTE = 3;
constexpr size_t MAX_NOTE_BYTES = 4096;
// Bounds the header table on the stack; a module with more headers is reported without a build id.
constexpr size_t MAX_PROGRAM_HEADERS = 64;

// The pseudo file read when the kernel refuses process_vm_readv (some sandboxes filter it).
size_t read_through_proc_mem(uint64_t addr, void *out, size_t len)
{
  int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < len)
  {
    // The offset in this pseudo file is the address itself. Reading stops at the first failure,
    // and the bytes before it still count.
    ssize_t n = pread(fd, static_cast<char *>(out) + done, len - done, off_t(addr + done));
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  return done;
}

bool read_exact(uint64_t addr, void *out, size_t len)
{
  return read_own_memory(addr, out, len) == len;
}

// Empty when the image is not a usable 64-bit ELF file or no build id note is found. Expects the
// program headers to be mapped at base + e_phoff.
std::vector<uint8_t> find_build_id(uint64_t base)
{
  Elf64_Ehdr eh;
  if (!read_exact(base, &eh, sizeof(eh)) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 ||
      eh.e_phnum > MAX_PROGRAM_HEADERS)
    return {};
  Elf64_Phdr ph[MAX_PROGRAM_HEADERS];
  if (!read_exact(base + eh.e_phoff, ph, sizeof(Elf64_Phdr) * eh.e_phnum)) return {};

  // Addresses in the program headers are relative to the load bias: the distance between where the
  // segment that starts the file is mapped and the address it asks for.
  uint64_t bias = base;
  for (int i = 0; i < eh.e_phnum; i++)
    if (ph[i].p_type == PT_LOAD && ph[i].p_offset == 0)
    {
      // A file linked for 0x400000 and mapped there gives bias 0; one linked for address 0 gives
      // base.
      bias = base - ph[i].p_vaddr;
      break;
    }
  for (int i = 0; i < eh.e_phnum; i++)
  {
    if (ph[i].p_type != PT_NOTE) continue;
    size_t size = ph[i].p_memsz < MAX_NOTE_BYTES ? size_t(ph[i].p_memsz) : MAX_NOTE_BYTES;
    uint8_t notes[MAX_NOTE_BYTES];
    if (!read_exact(bias + ph[i].p_vaddr, notes, size)) continue;
    size_t pos = 0;
    while (pos + sizeof(Elf64_Nhdr) <= size)
    {
      Elf64_Nhdr nh;
      memcpy(&nh, notes + pos, sizeof(nh));
      size_t name_at = pos + sizeof(nh);
      // Name and descriptor are padded to 4 bytes. For a note at 0 with a 4-byte name and a
      // 20-byte id, the id starts at 16 and the next note at 36.
      size_t desc_at = name_at + ((size_t(nh.n_namesz) + 3) & ~size_t(3));
      size_t next = desc_at + ((size_t(nh.n_descsz) + 3) & ~size_t(3));
      // Keeps the copy below inside the buffer when a note is cut off or its sizes are wrong.
      if (next > size || next <= pos) break;
      if (nh.n_type == GNU_BUILD_ID_NOTE && nh.n_namesz == 4 && memcmp(notes + name_at, "GNU", 4) == 0)
        return std::vector<uint8_t>(notes + desc_at, notes + desc_at + nh.n_descsz);
      pos = next;
    }
  }
  return {};
}
} // namespace

std::vector<MapEntry> parse_maps(const std::string &text)
{
  std::vector<MapEntry> out;
  size_t pos = 0;
  while (pos < text.size())
  {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;

    MapEntry e;
    char perms[5] = {};
    unsigned long long start, end, offset, inode;
    int path_at = 0;
    // Neither %n nor the skipped device numbers count towards the five. The blank before %n
    // swallows the padding, so path_at is where the path starts, and taking the rest of the line
    // keeps spaces in it.
    if (sscanf(line.c_str(), "%llx-%llx %4s %llx %*x:%*x %llu %n", &start, &end, perms, &offset, &inode,
               &path_at) < 5 ||
        end <= start)
      continue;
    e.start = start;
    e.end = end;
    e.offset = offset;
    e.inode = inode;
    e.readable = perms[0] == 'r';
    e.writable = perms[1] == 'w';
    e.executable = perms[2] == 'x';
    if (path_at > 0 && size_t(path_at) < line.size()) e.path = line.substr(size_t(path_at));
    out.push_back(std::move(e));
  }
  return out;
}

// True means only that the file could be opened; a later read error leaves the part read so far.
bool read_small_file(const char *path, std::string &out)
{
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[16384];
  for (;;)
  {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  close(fd);
  return true;
}

size_t read_own_memory(uint64_t addr, void *out, size_t len)
{
  if (len == 0) return 0;
  iovec local = {out, len};
  iovec remote = {reinterpret_cast<void *>(uintptr_t(addr)), len};
  ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n >= 0) return size_t(n);
  // Only a refused or missing system call leads to the fallback; other errors, such as a bad
  // address, count as nothing read.
  if (errno == EPERM || errno == ENOSYS) return read_through_proc_mem(addr, out, len);
  return 0;
}

std::vector<ModuleInfo> find_modules(const std::vector<MapEntry> &maps)
{
  std::vector<ModuleInfo> out;
  for (size_t i = 0; i < maps.size(); i++)
  {
    const MapEntry &first = maps[i];
    if (first.offset != 0 || first.inode == 0 || first.path.empty() || first.path[0] != '/' ||
        !first.readable)
      continue;
    char magic[SELFMAG];
    if (!read_exact(first.start, magic, sizeof(magic)) || memcmp(magic, ELFMAG, SELFMAG) != 0) continue;
    ModuleInfo m;
    m.base = first.start;
    m.path = first.path;
    uint64_t end = first.end;
    // The file's later segments follow, possibly with anonymous memory (its zero-filled data) between.
    for (size_t j = i + 1; j < maps.size(); j++)
    {
      // Only a mapping of the same file moves the end: with segments up to 0x5000 and anonymous
      // memory from there to 0x6000, the module ends at 0x5000 unless another segment follows.
      if (maps[j].path == first.path && maps[j].inode == first.inode)
        end = maps[j].end;
      else if (!maps[j].path.empty())
        break;
    }
    m.size = end - m.base;
    m.buildId = find_build_id(m.base);
    out.push_back(std::move(m));
  }
  return out;
}
} // namespace breakpad::detail
