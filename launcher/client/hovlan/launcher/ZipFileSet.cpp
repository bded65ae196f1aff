#include "hovlan/launcher/ZipFileSet.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/tsdZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

namespace
{
struct ArchiveCloser
{
  void operator()(zip_t *archive) const { zip_discard(archive); } // read only: nothing to write back
};
struct EntryCloser
{
  void operator()(zip_file_t *entry) const { zip_fclose(entry); }
};
} // namespace

ZipFileSet::ZipFileSet(const std::string &path)
{
  openFile(path);
}

ZipFileSet::~ZipFileSet()
{
  clear();
}

bool ZipFileSet::openFile(const std::string &path)
{
  std::string canonical = path;
  // The library's canonical form reads a '\\' as a separator: a path that holds one (a launcher folder
  // named so) is opened as the system names it.
  if (tsSysPathFitsLibrary(canonical)) tsPathCanonicalize(canonical);
  // Only a regular file is read: opening a FIFO named by a page's URL would wait for a writer for ever.
  int error = ZIP_ER_OK;
  const int fd = open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0)
    error = errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN;
  else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    error = ZIP_ER_OPEN;
  std::unique_ptr<zip_t, ArchiveCloser> archive(error == ZIP_ER_OK ? zip_fdopen(fd, ZIP_CHECKCONS, &error)
                                                                   : nullptr);
  if (!archive)
  {
    if (fd >= 0) close(fd); // on success the archive owns the descriptor
    logdbg("Couldn't open %s, error %d", canonical.c_str(), error);
    return false;
  }
  logdbg("Loading archive from file: %s", canonical.c_str());
  readAll(archive.get());
  return true;
}

bool ZipFileSet::openMemory(const void *data, size_t size)
{
  zip_error_t error;
  zip_error_init(&error);
  // The source reads the caller's bytes in place (libzip does not free them); every entry is copied out
  // before the archive is closed.
  zip_source_t *source = zip_source_buffer_create(data, size, 0, &error);
  if (!source)
  {
    logdbg("Couldn't open in-memory zip archive, error %d, %d", zip_error_code_zip(&error),
           zip_error_code_system(&error));
    zip_error_fini(&error);
    return false;
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive)
  {
    logdbg("Couldn't read in-memory zip archive, error %d, %d", zip_error_code_zip(&error),
           zip_error_code_system(&error));
    zip_source_free(source);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  readAll(archive.get()); // the archive owns the source now and frees it when closed
  return true;
}

void ZipFileSet::readAll(zip_t *archive)
{
  clear();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // One work buffer serves every entry; it grows to the largest entry read, which the limits bound.
  std::string buffer;
  buffer.reserve(102400);
  uint64_t held = 0;
  for (zip_int64_t i = 0; i < count; i++)
  {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name ||
        !(st.valid & ZIP_STAT_SIZE))
    {
      logdbg("Couldn't retrieve information about file #%d", i);
      continue;
    }
    bool stored = false;
    if (st.size > limits_.entryBytes || st.size > limits_.setBytes - held)
    {
      // The sizes come from the archive: a crafted header must not decide how much memory is taken.
      logdbg("Couldn't read %s from zip archive", st.name);
      if (st.size > limits_.entryBytes)
        logdbg("The entry holds %llu bytes, more than the limit of %llu bytes for one entry", st.size,
               limits_.entryBytes);
      else
        logdbg("The entry's %llu bytes would take the archive's files past the limit of %llu bytes", st.size,
               limits_.setBytes);
    }
    else if (std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, zip_uint64_t(i), 0));
             !entry)
      logdbg("Couldn't open %s in zip archive", st.name);
    else if (!tsdReadZipEntry(entry.get(), st.size, buffer))
      logdbg("Couldn't read %s from zip archive", st.name);
    else
    {
      // A later entry with an equal name replaces the earlier one.
      auto &slot = files_[tsPathInit(st.name)];
      if (slot) held -= uint64_t(slot->size());
      slot = std::make_unique<MemGeneralLoadCB>(buffer.data(), int(st.size));
      held += st.size;
      stored = true;
    }
    if (!stored) logdbg("Couldn't retrieve information about file #%d", i);
  }
}

MemGeneralLoadCB *ZipFileSet::get(std::string_view name)
{
  if (name.empty()) return nullptr;
  const auto it = files_.find(tsPathInit(name));
  if (it == files_.end()) return nullptr;
  it->second->seekTo(0);
  return it->second.get();
}

void ZipFileSet::clear()
{
  files_.clear();
}
