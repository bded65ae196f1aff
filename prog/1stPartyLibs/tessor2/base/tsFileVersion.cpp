/*
 * Reads a file's version stamp through the ELF reader and turns each kind of failure into one log
 * line with an error code. The own-version functions build on this: the text form calls the number
 * form, which reads the running executable.
 */
#include "tessor2/base/tsFileVersion.h"

#include "tessor2/base/internal/tsElfVersion.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsWinError.h"

#include <cerrno>
#include <cstdio>

using ts_internal::ElfVersionError;

bool tsGetFileVersion(const std::string &path, TsFileVersion &version)
{
  ts_internal::ElfVersion v;
  const ElfVersionError e = ts_internal::read_elf_version(path.c_str(), v);
  const char *p = path.c_str();
  switch (e)
  {
  // The caller's version is written only here, so after a failure it still holds its earlier
  // numbers.
  case ElfVersionError::None:
    version.major = v.part[0];
    version.minor = v.part[1];
    version.build = v.part[2];
    version.revision = v.part[3];
    return true;
  // The code comes from the failure the reader has just left behind, so no other system call may
  // come between.
  case ElfVersionError::Open:
    tsLog("Couldn't get version info size of %s, error %d", p, tsLastWinError(p));
    break;
  case ElfVersionError::NotElf:
    tsLog("Couldn't get version info size of %s, error %d", p, int(TS_ERROR_BAD_EXE_FORMAT));
    break;
  case ElfVersionError::NoSection:
    tsLog("Couldn't get version info size of %s, error %d", p, int(TS_ERROR_RESOURCE_TYPE_NOT_FOUND));
    break;
  case ElfVersionError::BadSection:
    tsLog("Couldn't get version info of %s, error %d", p, tsLastWinError());
    break;
  case ElfVersionError::BadText:
    tsLog("Couldn't get version from %s, error %d", p, int(TS_ERROR_RESOURCE_DATA_NOT_FOUND));
    break;
  }
  return false;
}

bool tsGetOwnVersion(unsigned &major, unsigned &minor, unsigned &build)
{
  TsFileVersion v;
  if (!tsGetFileVersion(tsGetExePath(), v)) return false;
  major = v.major;
  minor = v.minor;
  build = v.build;
  return true;
}

bool tsGetOwnVersionString(std::string &text)
{
  unsigned major = 0, minor = 0, build = 0;
  if (!tsGetOwnVersion(major, minor, build))
  {
    // Four parts here, but three on success, such as "3.1.20".
    text = "0.0.0.0";
    return false;
  }
  // Three 32-bit numbers of up to 10 digits, two dots and the terminator need at most 33 bytes.
  char buf[48];
  std::snprintf(buf, sizeof(buf), "%u.%u.%u", major, minor, build);
  text = buf;
  return true;
}
