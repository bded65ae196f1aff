#include "tessor2/base/tsSettingsBlk.h"

#include "engine2/ioSys/dataBlock.h"
#include "vnfs/guard.h"
#include "vnfs/moveAside.h"
#include "vnfs/uniqueFd.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
// Why the file at path cannot be read as settings, before its content is parsed; empty when it may be
// read. Missing (nothing there, nor where a link leads) sets missing instead; a regular file of no bytes
// sets empty, and is a problem only when such a file is damaged.
std::string problem_before_reading(const std::string &path, TsEmptySettingsFile emptyFile, bool &missing,
                                   bool &empty)
{
  missing = false;
  empty = false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
  {
    missing = errno == ENOENT;
    return missing ? std::string() : std::string("it cannot be read: ") + strerror(errno);
  }
  if (const char *kind = vnfs::special_entry_kind(st.st_mode))
    return std::string("it is ") + kind + ", not a regular file";
  empty = st.st_size == 0;
  if (empty && emptyFile == TsEmptySettingsFile::Damaged) return "it is empty";
  // Opened once to learn whether it can be (the readers only answer false); never blocks.
  const vnfs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::string("it cannot be read: ") + strerror(errno);
  return std::string();
}
} // namespace

std::string TsSettingsLoad::message() const
{
  switch (outcome)
  {
  case MovedAside:
    return "The settings file " + path + " could not be read (" + problem + "): it was moved to " +
           asidePath + ", and the default settings are used";
  case Kept:
    return "The settings file " + path + " could not be read (" + problem + ") nor moved aside (" +
           moveError + "): the default settings are used and are not saved over it";
  default:
    return std::string();
  }
}

TsSettingsLoad tsLoadSettingsBlk(DataBlock &blk, const std::string &path,
                                 const std::function<bool(DataBlock &, const std::string &)> &read,
                                 TsEmptySettingsFile emptyFile)
{
  TsSettingsLoad r;
  r.path = path;
  bool missing = false, empty = false;
  r.problem = problem_before_reading(path, emptyFile, missing, empty);
  if (missing)
  {
    blk.reset();
    r.outcome = TsSettingsLoad::Missing;
    return r;
  }
  if (r.problem.empty() && empty)
  {
    // Settings without a value, as the program's own save writes them.
    blk.reset();
    r.outcome = TsSettingsLoad::Loaded;
    return r;
  }
  if (r.problem.empty())
  {
    if (read(blk, path))
    {
      r.outcome = TsSettingsLoad::Loaded;
      return r;
    }
    r.problem = "its content is not valid settings";
  }
  // A broken file must not leave half of its values behind.
  blk.reset();
  r.asidePath = vnfs::move_aside(path, "unreadable", time(nullptr));
  if (!r.asidePath.empty())
  {
    r.outcome = TsSettingsLoad::MovedAside;
    return r;
  }
  if (errno == ENOENT)
  {
    // Gone meanwhile (another instance moved it): there is nothing left to keep.
    r.problem.clear();
    r.outcome = TsSettingsLoad::Missing;
    return r;
  }
  r.moveError = strerror(errno);
  r.outcome = TsSettingsLoad::Kept;
  vnfs::keep_unreplaced(path,
                        "it could not be read (" + r.problem + ") nor moved aside (" + r.moveError + ")");
  return r;
}

std::string tsSettingsSaveFailure(const std::string &path, int err)
{
  const vnfs::ReplaceCheck check = vnfs::check_replace(path, true);
  return path + ": " + (check ? std::string(strerror(err)) : check.reason);
}
