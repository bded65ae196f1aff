// Unpacking the update archive into the staging folder.
#include "pravel/updatingJob.h"

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsString.h"
#include "tessor2/downloader/tsdZip.h"
#include "vnfs/atomicWrite.h"

#include <strings.h>
#include <sys/stat.h>
#include <zip.h>

namespace pravel
{
namespace
{
// The mask list travels in memory; a larger ".delete" entry is refused instead of allocated.
constexpr zip_uint64_t MAX_DELETE_LIST_BYTES = 1 << 20;

struct ZipArchive
{
  zip_t *zip = nullptr;
  ~ZipArchive()
  {
    if (zip) zip_discard(zip);
  }
};

struct ZipEntry
{
  zip_file_t *file = nullptr;
  ~ZipEntry()
  {
    if (file) zip_fclose(file);
  }
};

bool is_separator(char c)
{
  return c == '/' || c == '\\';
}

// The permission bits an entry made on a Unix system carries (0 when it carries none).
mode_t unix_mode(zip_t *zip, zip_uint64_t index)
{
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
    return 0;
  return mode_t((attributes >> 16) & 0777);
}
} // namespace

bool UpdatingJob::unpackZip()
{
  tsLog("Opening %s...", archivePath.c_str());
  int error = 0;
  ZipArchive archive;
  archive.zip = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive.zip)
  {
    tsLog("Couldn't open %s, error code %d", archivePath.c_str(), error);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive.zip, 0);
  tsLog("Unpacking %lld files...", static_cast<long long>(count));
  const mode_t umask = vnfs::process_umask();

  for (zip_int64_t i = 0; i < count; i++)
  {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.zip, zip_uint64_t(i), 0, &st) != 0)
    {
      tsLog("Couldn't read %s due to: %s", archivePath.c_str(), zip_strerror(archive.zip));
      return false;
    }
    if (!(st.valid & ZIP_STAT_NAME) || !st.name || !*st.name || !(st.valid & ZIP_STAT_SIZE)) continue;

    // A name that ends in a separator is a folder; any other entry is a file, an empty one too.
    std::string name = st.name;
    const bool folder = is_separator(name.back());
    while (!name.empty() && is_separator(name.back())) name.pop_back();
    name = tsPathToForwardSlashes(name);
    if (!tsPathIsConfined(name))
    {
      tsLog("Couldn't unpack %s: the name leads outside the launcher folder", st.name);
      return false;
    }
    // The staging folder belongs to the self-updater: an entry there could overwrite the staged
    // files, the backup or the deployment journal while they are in use.
    const std::string first = name.substr(0, name.find('/'));
    if (strcasecmp(first.c_str(), UPDATE_FOLDER_NAME) == 0)
    {
      tsLog("Couldn't unpack %s: the name is reserved for the self updater", st.name);
      return false;
    }
    const std::string target = tsSysPathJoin(unpackFolder, name);

    if (folder)
    {
      if (!tsIsFolder(target) && !tsCreateFolderTree(target))
      {
        tsLog("Couldn't create folder %s", target.c_str());
        return false;
      }
      continue;
    }

    ZipEntry entry;
    entry.file = zip_fopen_index(archive.zip, zip_uint64_t(i), 0);
    if (!entry.file)
    {
      tsLog("Couldn't read %s from archive due to: %s", name.c_str(), zip_strerror(archive.zip));
      return false;
    }
    tsLog("Reading %lld / %lld %s...", static_cast<long long>(i + 1), static_cast<long long>(count),
          name.c_str());

    if (name == ".delete")
    {
      std::string text;
      if (st.size > MAX_DELETE_LIST_BYTES || !tsdReadZipEntry(entry.file, st.size, text))
      {
        tsLog("Couldn't unpack %s due to: %s", name.c_str(),
              st.size > MAX_DELETE_LIST_BYTES ? "the list is too large" : zip_file_strerror(entry.file));
        return false;
      }
      for (const std::string &line : tsSplit(text, '\n'))
        if (const std::string mask = tsTrim(line); !mask.empty()) addDeletionMask(mask);
      continue;
    }

    // Streamed into a temporary file beside the target, checked for size and CRC, then renamed.
    const int64_t mtime = (st.valid & ZIP_STAT_MTIME) ? int64_t(st.mtime) : 0;
    if (!tsdUnpackZipEntry(entry.file, std::string(), target, int64_t(st.size), mtime, false))
    {
      tsLog("Couldn't save %s", target.c_str());
      return false;
    }
    // Programs of the package keep the execute bits they were packed with.
    if (const mode_t mode = unix_mode(archive.zip, zip_uint64_t(i)); mode != 0)
      ::chmod(target.c_str(), mode & ~umask);
  }
  return true;
}
} // namespace pravel
