// Versions of program files. Every program and shared library of the suite carries its version
// "major.minor.build.revision" in the ELF section ".vnversion" (cmake/VnVersion.cmake); these
// functions read it from any file or from the running executable. A file without that section has
// no version. The fourth number is not read.
//
//   TsFileVersion v;
//   if (tsGetFileVersion(agentPath, v) && v.major < 3) ...
#pragma once

#include <cstdint>
#include <string>

struct TsFileVersion
{
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t revision = 0; // the fourth number; the version comparisons of the suite leave it out
};

// Reads the four numbers of the file's version stamp. Failures give false and one line:
// "Couldn't get version info size of %s, error %d" when the file cannot be opened, is not an ELF file
// (error 193) or has no stamp (error 1813); "Couldn't get version info of %s, error %d" when the stamp
// cannot be read; "Couldn't get version from %s, error %d" when it is not a version (error 1812). Any
// thread.
bool tsGetFileVersion(const std::string &path, TsFileVersion &version);

// tsGetFileVersion of the running executable (tsGetExePath), as three numbers.
bool tsGetOwnVersion(unsigned &major, unsigned &minor, unsigned &build);

// "major.minor.build" of the running executable; "0.0.0.0" and false when it has no version.
bool tsGetOwnVersionString(std::string &text);
