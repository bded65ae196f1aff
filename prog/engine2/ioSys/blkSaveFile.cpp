// DataBlock::saveToTextFile: BLK text written to a temporary file beside the target, then renamed over
// it, so that a failed save leaves the old file as it was.
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/fileIoSave.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "vnfs/atomicWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Where the df layer would create the file: the name as given when it starts with '/', then the name
// under each base path in order.
std::vector<std::string> target_candidates(const char *fname)
{
  std::vector<std::string> out;
  if (fname[0] == '.' && (fname[1] == '/' || fname[1] == '\\')) fname += 2;
  if (fname[0] == '/') out.push_back(fname);
  for (int i = 0; const char *bp = df_get_base_path(i); i++) out.push_back(std::string(bp) + fname);
  return out;
}

// Writes the BLK text to the open file fd through a run-time file over a duplicate of it (the caller
// syncs and closes fd itself). False with errno set when a write or the flush failed.
bool write_text(const DataBlock &blk, int fd)
{
  const int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  FILE *f = dup_fd >= 0 ? fdopen(dup_fd, "wb") : nullptr;
  if (!f)
  {
    if (dup_fd >= 0) close(dup_fd);
    return false;
  }
  bool ok;
  {
    LFileGeneralSaveCB cb(f);
    ok = blk.saveToTextStream(cb);
    if (ok)
    {
      try
      {
        cb.flush();
      }
      catch (const IGenSave::SaveException &)
      {
        ok = false;
      }
    }
  }
  // A failed write left its errno; a failed close (buffered bytes that could not be written) has its own.
  const int err = errno;
  if (fclose(f) != 0) return false;
  errno = err;
  return ok;
}

// Writes the text into a new temporary file beside `target` and renames it over the target (over the
// file a link names, when the target is a symbolic link). 1: saved; 0: failed after the temporary file
// was made; -1: the temporary file could not be made there.
int save_beside(const DataBlock &blk, const std::string &target)
{
  // A settings file that is a link to another file stays a link.
  vnfs::WriteOptions options;
  options.writeThroughLink = true;
  const vnfs::WriteResult r = vnfs::write_file_atomically(
      target, [&blk](int fd) { return write_text(blk, fd); }, options);
  if (r == vnfs::WriteResult::Written) return 1;
  if (r == vnfs::WriteResult::NoTemporary) return -1;
  logerr("cannot save BLK to '%s': %s", target.c_str(), strerror(errno));
  return 0;
}
} // namespace

bool DataBlock::saveToTextFile(const char *fname) const
{
  if (!fname || !*fname) return false;
  for (const std::string &target : target_candidates(fname))
  {
    const int r = save_beside(*this, target);
    if (r >= 0) return r == 1;
  }
  logerr("cannot save BLK to '%s': no folder to write it in", fname);
  return false;
}
