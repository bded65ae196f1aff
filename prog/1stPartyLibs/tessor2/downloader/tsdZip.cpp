#include "tessor2/downloader/tsdZip.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"
#include "vnfs/atomicWrite.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace
{
constexpr size_t kChunk = 256 * 1024;

enum class Copy
{
  Ok,
  ReadFailed,  // the entry cannot be read, is damaged, or is not size bytes long
  WriteFailed, // the temporary file cannot take the bytes
};

// Streams exactly size bytes of the entry into fd. The entry is read to its end, since that is where
// the archive library compares the CRC of what it delivered.
Copy copyEntry(zip_file_t *entry, int fd, int64_t size)
{
  std::vector<char> buf(kChunk);
  uint64_t total = 0;
  for (;;)
  {
    const zip_int64_t n = zip_fread(entry, buf.data(), buf.size());
    if (n < 0) return Copy::ReadFailed;
    if (n == 0) break;
    total += uint64_t(n);
    if (total > uint64_t(size)) return Copy::ReadFailed;
    if (!vnfs::write_all(fd, buf.data(), size_t(n))) return Copy::WriteFailed;
  }
  return total == uint64_t(size) ? Copy::Ok : Copy::ReadFailed;
}
} // namespace

bool tsdUnpackZipEntry(zip_file *entry, const std::string &obsoleteFolder, const std::string &target,
                       int64_t size, int64_t mtime, bool exe)
{
  (void)obsoleteFolder; // replacing by rename never needs the old file moved aside
  tsLog("Unpacking %lld bytes to %s, exe = %d", static_cast<long long>(size), target.c_str(), exe ? 1 : 0);
  if (!entry || size < 0)
  {
    tsLog("Couldn't unpack file %s", target.c_str());
    return false;
  }
  // The folder the system opens the target in: a '\\' of the path is part of a name there.
  const std::string parent = tsSysPathGetParent(target);
  if (!parent.empty() && !tsIsFolder(parent) && !tsCreateFolderTree(parent))
    return false; // logged by the tree

  // The entry goes into a temporary file beside the target, synced and renamed over it: the installed
  // file stays whole until the new one is complete. A link at the target is replaced, never written
  // through, so an entry never lands outside the game folder.
  Copy copied = Copy::WriteFailed;
  const vnfs::WriteResult written = vnfs::write_file_atomically(
      target,
      [&](int fd)
      {
        copied = copyEntry(entry, fd, size);
        if (copied != Copy::Ok) return false;
        if (mtime == 0)
          tsLog("File %s time is 0, nothing to set", target.c_str());
        else
        {
          const struct timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
          if (::futimens(fd, times) == 0)
            tsLog("Set file %s time %lld", target.c_str(), static_cast<long long>(mtime));
          else
            tsLog("Couldn't set time for file %s", target.c_str());
        }
        return true;
      });
  if (written == vnfs::WriteResult::Written)
  {
    tsLog("Unpacked %s", target.c_str());
    return true;
  }
  tsLog(copied == Copy::ReadFailed ? "Couldn't unpack file %s" : "Couldn't save file %s", target.c_str());
  return false;
}

bool tsdReadZipEntry(zip_file *entry, uint64_t size, std::string &data)
{
  data.resize(size);
  uint64_t total = 0;
  for (;;)
  {
    char tail;
    const zip_int64_t n =
        total < size ? zip_fread(entry, data.data() + total, size - total) : zip_fread(entry, &tail, 1);
    if (n < 0) return false;
    if (n == 0) break;
    total += uint64_t(n);
    if (total > size) return false;
  }
  return total == size;
}

bool tsdUnpackZipFolder(const std::string &target)
{
  tsLog("Unpacking folder %s", target.c_str());
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) return tsCreateFolderTree(target); // logs its failure
  if (S_ISDIR(st.st_mode)) return true;
  tsLog("Couldn't create folder %s", target.c_str());
  return false;
}
