// DataBlock::saveToTextFile: BLK text written to a temporary file beside the target, then renamed over
// it, so that a failed save leaves the old file as it was.
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/fileIoSave.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dagFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The process umask, read without changing it (umask() would race with other threads).
mode_t current_umask()
{
  mode_t mask = 022;
  if (FILE *f = fopen("/proc/self/status", "r"))
  {
    char line[128];
    while (fgets(line, sizeof(line), f))
      if (strncmp(line, "Umask:", 6) == 0)
      {
        mask = mode_t(strtoul(line + 6, nullptr, 8));
        break;
      }
    fclose(f);
  }
  return mask;
}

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

// Writes the text into a new temporary file beside `target` and renames it over the target. 1: saved;
// 0: failed after the temporary file was made; -1: the temporary file could not be made there.
int save_beside(const DataBlock &blk, const std::string &target)
{
  std::string tmp = target + ".tmp~XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return -1;
  struct stat st;
  const mode_t mode = stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~current_umask());
  fchmod(fd, mode);
  FILE *f = fdopen(fd, "wb");
  if (!f)
  {
    close(fd);
    unlink(tmp.c_str());
    return 0;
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
  ok = ok && fsync(fileno(f)) == 0;
  ok = fclose(f) == 0 && ok;
  if (ok && rename(tmp.c_str(), target.c_str()) == 0) return 1;
  const int err = errno;
  unlink(tmp.c_str());
  logerr("cannot save BLK to '%s': %s", target.c_str(), strerror(err));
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
