// DataBlock::saveToTextFile: BLK text made in memory, written to a temporary file beside the target,
// then renamed over it, so that a failed save leaves the old file as it was.
#include "engine2/ioSys/blkSaveFile.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/memIoSave.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "vnfs/atomicWrite.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
constexpr char kNoFolder[] = "no folder to write it in";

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

// Whether the folder the save of target writes into (that of the file at the end of a link) exists.
// A chain of links too long to follow counts as found: its own error tells why.
bool has_folder(const std::string &target)
{
  const std::string path = vnfs::final_link_target(target);
  if (path.empty()) return true;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

bool blk_save_text_file(const DataBlock &blk, const char *fname, BlkSaveError *error)
{
  if (!fname || !*fname)
  {
    if (error) *error = {"", "no file named"};
    errno = ENOENT;
    return false;
  }
  // The text is made in memory first: a memory stream cannot fail, so a full disk or a write error is
  // met only by the plain writes of the file, which report it. A file stream would raise it as a stream
  // error, which ends the process in an engine whose stream errors are fatal.
  MemorySaveCB text;
  blk.saveText(text, 0);
  // A settings file that is a link to another file stays a link; a link to a device, a FIFO, a socket
  // or a folder is never followed into it.
  vnfs::WriteOptions options;
  options.writeThroughLink = true;
  // The failure told: the first in a folder that exists, else the first of all (no folder anywhere).
  std::string file = fname;
  int why = ENOENT;
  bool tried = false, folderFound = false;
  for (const std::string &target : target_candidates(fname))
  {
    std::string refusal;
    const vnfs::WriteResult r = vnfs::write_file_atomically(
        target, [&text](int fd) { return write_text(text, fd); }, options, &refusal);
    if (r == vnfs::WriteResult::Written) return true;
    const int err = errno;
    if (r == vnfs::WriteResult::Refused)
    {
      // What stands there (or at the end of its links) may not be replaced by a file: the save ends
      // here, as one that failed once its temporary file was made.
      logerr("cannot save BLK to '%s': %s", target.c_str(), refusal.c_str());
      if (error) *error = {target, refusal};
      errno = err;
      return false;
    }
    const bool found = r == vnfs::WriteResult::Failed || has_folder(target);
    if (!tried || (found && !folderFound))
    {
      file = target;
      why = err;
      folderFound = found;
    }
    tried = true;
    // A write that failed once the temporary file was made is the save's end: the next base path
    // would put the file somewhere the caller did not mean.
    if (r == vnfs::WriteResult::Failed) break;
  }
  const std::string reason = folderFound ? strerror(why) : kNoFolder;
  logerr("cannot save BLK to '%s': %s", file.c_str(), reason.c_str());
  if (error) *error = {file, reason};
  errno = why;
  return false;
}

bool DataBlock::saveToTextFile(const char *fname) const
{
  return blk_save_text_file(*this, fname);
}
