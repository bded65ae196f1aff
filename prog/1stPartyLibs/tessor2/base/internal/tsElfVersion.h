// Reads the version stamp that vn_add_version() (cmake/VnVersion.cmake) puts into the ELF section
// ".vnversion" of a program or shared library: the text "a.b.c.d", zero terminated.
#pragma once

#include <cstdint>

namespace ts_internal
{

// Which step of reading a version stamp failed.
enum class ElfVersionError
{
  None,
  Open,       // the file could not be opened or read (errno tells why)
  NotElf,     // the file is not a well-formed ELF file
  NoSection,  // the file has no ".vnversion" section
  BadSection, // the section exists but its bytes cannot be read
  BadText,    // the section does not hold "a.b.c.d"
};

struct ElfVersion
{
  uint32_t part[4] = {0, 0, 0, 0};
};

// Reads the stamp of the file at the (UTF-8, platform-form) path. On failure returns the failed step
// and, for Open and BadSection, leaves errno as the failed call set it. Never follows the section
// table outside the file; reads at most a small bounded number of bytes per structure.
ElfVersionError read_elf_version(const char *path, ElfVersion &out);

// Parses "a[.b[.c[.d]]]" up to its first zero byte or the given length; numbers above 2^32-1 or any
// other character fail.
bool parse_version_text(const char *text, uint32_t len, ElfVersion &out);

} // namespace ts_internal
