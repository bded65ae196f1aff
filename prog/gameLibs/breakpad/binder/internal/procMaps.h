// This process's memory map (/proc/self/maps), its loaded ELF modules and fault-proof reads of its own
// memory, for the crash dump.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace breakpad::detail
{
// One line of the memory map.
struct MapEntry
{
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t offset = 0; // offset in the mapped file
  uint64_t inode = 0;
  bool readable = false;
  bool writable = false;
  bool executable = false;
  std::string path; // file path or pseudo name ("[stack]"); empty for anonymous memory
};

// A loaded ELF file: from its first mapping (file offset 0) to the end of its last mapping.
struct ModuleInfo
{
  uint64_t base = 0;
  uint64_t size = 0;
  std::string path;
  std::vector<uint8_t> buildId; // empty when the file carries no build id note
};

// Parses the text of a maps file; lines that do not parse are skipped.
std::vector<MapEntry> parse_maps(const std::string &text);

// Reads a whole file with plain system calls (works for /proc files, whose size reads as 0). False when
// it cannot be opened.
bool read_small_file(const char *path, std::string &out);

// Copies up to len bytes of this process's memory at addr into out through the kernel, so that an
// unmapped or protected address fails the read instead of faulting. Returns the bytes copied: the read
// stops at the first byte that cannot be read. Async-signal-safe (system calls only).
size_t read_own_memory(uint64_t addr, void *out, size_t len);

// The ELF modules of a memory map, in address order, with their build ids read from memory.
std::vector<ModuleInfo> find_modules(const std::vector<MapEntry> &maps);
} // namespace breakpad::detail
