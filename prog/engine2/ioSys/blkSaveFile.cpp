// DataBlock::saveToTextFile: BLK text made in memory, written to a temporary file beside the target,
// then renamed over it, so that a failed save leaves the old file as it was.
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/memIoSave.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "vnfs/atomicWrite.h"

#include <cerrno>
#include <cstring>
#include <string>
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

// Writes the text kept in memory to the open file fd (the caller syncs and closes it). False with errno
// set when a write failed.
bool write_text(const MemorySaveCB &text, int fd)
{
  for (const MemorySaveCB::Chunk *c = text.getMem(); c && c->used; c = c->next)
    if (!vnfs::write_all(fd, c->data(), size_t(c->used))) return false;
  return true;
}

// Writes the text into a new temporary file beside `target` and renames it over the target (over the
// file a link names, when the target is a symbolic link). 1: saved; 0: failed after the temporary file
// was made; -1: the temporary file could not be made there.
int save_beside(const MemorySaveCB &text, const std::string &target)
{
  // A settings file that is a link to another file stays a link.
  vnfs::WriteOptions options;
  options.writeThroughLink = true;
  const vnfs::WriteResult r = vnfs::write_file_atomically(
      target, [&text](int fd) { return write_text(text, fd); }, options);
  if (r == vnfs::WriteResult::Written) return 1;
  if (r == vnfs::WriteResult::NoTemporary) return -1;
  const int why = errno;
  logerr("cannot save BLK to '%s': %s", target.c_str(), strerror(why));
  errno = why; // the caller tells why the save failed
  return 0;
}
} // namespace

bool DataBlock::saveToTextFile(const char *fname) const
{
  if (!fname || !*fname)
  {
    errno = ENOENT;
    return false;
  }
  // The text is made in memory first: a memory stream cannot fail, so a full disk or a write error is
  // met only by the plain writes of the file, which report it. A file stream would raise it as a stream
  // error, which ends the process in an engine whose stream errors are fatal.
  MemorySaveCB text;
  saveText(text, 0);
  const std::vector<std::string> targets = target_candidates(fname);
  for (const std::string &target : targets)
  {
    const int r = save_beside(text, target);
    if (r >= 0) return r == 1;
  }
  const int why = targets.empty() ? ENOENT : errno; // of the last folder tried
  logerr("cannot save BLK to '%s': no folder to write it in", fname);
  errno = why;
  return false;
}
