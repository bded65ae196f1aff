#include "engine2/osApiWrappers/dagFile.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/dagFileHooks.h"
#include "engine2/osApiWrappers/dagFileVromfs.h"
#include "engine2/osApiWrappers/internal/dfPath.h"
#include "engine2/osApiWrappers/internal/openRegular.h"
#include "engine2/osApiWrappers/internal/packedFiles.h"
#include "engine2/osApiWrappers/simplifyPath.h"
#include "vnfs/uniqueFd.h"

#include <stdint.h>
#include <string.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using df_internal::PackedFile;

bool df_vromfs_first = true;
void (*df_opened_hook)(const char *path, FILE *fp) = nullptr;
void (*df_close_hook)(FILE *fp) = nullptr;
void (*df_missing_file_hook)(const char *name) = nullptr;
bool (*df_read_error_hook)(FILE *fp, int64_t pos, int size) = nullptr;
bool (*df_may_open_hook)(const char *name) = nullptr;

namespace
{
bool is_packed(file_ptr_t fp)
{
  return ((uintptr_t)fp & 1) != 0;
}
FILE *as_file(file_ptr_t fp)
{
  return static_cast<FILE *>(fp);
}

file_ptr_t packed_handle(const VromfsFileRef &ref)
{
  PackedFile *pf = df_internal::take_packed_slot(ref);
  return pf ? reinterpret_cast<file_ptr_t>((uintptr_t)pf | 1) : nullptr;
}

// Opens one candidate path after simplifying it; tells the opened hook on success. With regularOnly
// the open never blocks and only a regular file is kept.
FILE *open_simplified(char *path, const char *mode, bool regularOnly)
{
  simplify_path(path);
  FILE *f =
      regularOnly ? df_internal::regular_file_from(df_internal::open_nonblocking(path)) : fopen(path, mode);
  if (f && df_opened_hook) df_opened_hook(path, f);
  return f;
}

// Run-time modes; the trailing 'e' (close-on-exec) keeps engine files out of spawned programs.
const char *run_time_mode(int flags)
{
  if (flags & DF_APPEND) return (flags & DF_READ) ? "a+be" : "abe";
  switch (flags & DF_RDWR)
  {
  case DF_READ:
    return "rbe";
  case DF_WRITE:
    return "wbe";
  case DF_RDWR:
    return (flags & DF_CREATE) ? "w+be" : "r+be";
  }
  return nullptr;
}

int packed_seek(PackedFile *pf, int64_t target)
{
  if (target < 0 || target > pf->size) return -1;
  if (pf->backing && fseeko(pf->backing, pf->baseOfs + target, SEEK_SET) != 0) return -1;
  pf->pos = target;
  return 0;
}

// One seek for every origin: a packed file's target must lie in [0, size]; a real file uses the
// run-time seek from the same origin.
int df_seek(file_ptr_t fp, int64_t offset, int whence)
{
  if (!fp) return -1;
  if (is_packed(fp))
  {
    PackedFile *pf = df_internal::packed_from_handle(fp);
    if (!pf) return -1;
    const int64_t origin = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? pf->pos : pf->size);
    int64_t target;
    if (__builtin_add_overflow(origin, offset, &target)) return -1;
    return packed_seek(pf, target);
  }
  return fseeko(as_file(fp), offset, whence) == 0 ? 0 : -1;
}
} // namespace

namespace
{
// The lookup of df_open for a name: the mounted images first when they come first, then a real file
// through open_real(base) for the candidates in order (base "" for an absolute name as given, then each
// base path), then the images when they come after. open_real returns the opened file or null.
template <class OpenReal> file_ptr_t open_through_layer(const char *name, int flags, OpenReal open_real)
{
  const int mode = flags & (DF_RDWR | DF_APPEND);
  const bool readOnly = mode == DF_READ;

  // Images first: a found file of an image that overrides real files (or any file with
  // DF_VROMFS_ONLY) is opened from the image without touching the disk.
  bool imagesTried = false;
  bool foundWithoutOverride = false;
  VromfsFileRef ref;
  if (readOnly && (df_vromfs_first || (flags & DF_VROMFS_ONLY)))
  {
    imagesTried = true;
    if (vromfs_lookup_through_base_paths(name, &ref))
    {
      if (ref.override || (flags & DF_VROMFS_ONLY)) return packed_handle(ref);
      foundWithoutOverride = true;
    }
    else if (flags & DF_VROMFS_ONLY)
    {
      if (df_missing_file_hook && !(flags & DF_IGNORE_MISSING)) df_missing_file_hook(name);
      return nullptr;
    }
  }

  if (!df_may_open_hook || df_may_open_hook(name))
  {
    if (!run_time_mode(flags))
    {
      logerr("cannot open '%s', expected DF_READ or DF_WRITE or DF_RDWR or DF_APPEND in flags", name);
      return nullptr;
    }
    if (df_internal::is_absolute(name))
      if (FILE *f = open_real("")) return f;
    for (int i = 0; const char *bp = df_get_base_path(i); i++)
      if (FILE *f = open_real(bp)) return f;

    if (readOnly && (!imagesTried || foundWithoutOverride))
    {
      if (foundWithoutOverride || vromfs_lookup_through_base_paths(name, &ref)) return packed_handle(ref);
    }
  }

  if (df_missing_file_hook && !(flags & DF_IGNORE_MISSING)) df_missing_file_hook(name);
  return nullptr;
}
} // namespace

file_ptr_t df_open(const char *name, int flags)
{
  if (!name || !*name) return nullptr;
  name = df_internal::skip_dot_slash(name);
  const char *rtMode = run_time_mode(flags);
  const bool regularOnly = (flags & DF_REGULAR_ONLY) && (flags & (DF_RDWR | DF_APPEND)) == DF_READ;
  char path[df_internal::PATH_BUF];
  return open_through_layer(name, flags,
                            [&](const char *base) -> FILE *
                            {
                              if (!df_internal::combine(path, base, name)) return nullptr;
                              return open_simplified(path, rtMode, regularOnly);
                            });
}

file_ptr_t df_open_beneath(const char *folder, const char *rel, int flags)
{
  if (!folder || !rel || !*rel) return nullptr;
  folder = df_internal::skip_dot_slash(folder);
  // The relative part in the layer's normal form ('/' separators, no "." parts); a ".." that is left
  // is refused by the open below.
  std::string relPath(rel);
  simplify_path(relPath.data());
  relPath.resize(strlen(relPath.c_str()));
  std::string name = std::string(folder) + relPath;
  if (name.size() > size_t(DF_MAX_PATH_LEN)) return nullptr;
  flags = (flags & ~(DF_RDWR | DF_APPEND)) | DF_READ;
  char dir[df_internal::PATH_BUF];
  return open_through_layer(
      name.c_str(), flags,
      [&](const char *base) -> FILE *
      {
        if (!df_internal::combine(dir, base, folder)) return nullptr;
        simplify_path(dir);
        const vnfs::UniqueFd dirFd(open(*dir ? dir : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dirFd.valid()) return nullptr;
        FILE *f = df_internal::regular_file_from(df_internal::open_beneath(dirFd.get(), relPath.c_str()));
        if (f && df_opened_hook)
        {
          const std::string opened = (*dir ? std::string(dir) + "/" : std::string()) + relPath;
          df_opened_hook(opened.c_str(), f);
        }
        return f;
      });
}

file_ptr_t df_open_in_named_folder(const char *folder, const char *rel, bool confined)
{
  if (!folder || !rel) return nullptr;
  std::string relPath(rel);
  simplify_path(relPath.data());
  relPath.resize(strlen(relPath.c_str()));
  if (relPath.empty() || relPath[0] == '/' || strlen(folder) + 1 + relPath.size() > size_t(DF_MAX_PATH_LEN))
    return nullptr;
  const vnfs::UniqueFd dirFd(open(*folder ? folder : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return nullptr;
  const int fd = confined ? df_internal::open_beneath(dirFd.get(), relPath.c_str())
                          : df_internal::open_nonblocking_at(dirFd.get(), relPath.c_str());
  FILE *f = df_internal::regular_file_from(fd);
  if (f && df_opened_hook)
  {
    std::string opened(folder);
    if (!opened.empty() && opened.back() != '/') opened += '/';
    df_opened_hook((opened + relPath).c_str(), f);
  }
  return f;
}

int df_close(file_ptr_t fp)
{
  if (!fp) return -1;
  if (is_packed(fp))
  {
    PackedFile *pf = df_internal::packed_from_handle(fp);
    if (!pf) return -1;
    df_internal::free_packed_slot(pf);
    return 0;
  }
  if (df_close_hook) df_close_hook(as_file(fp));
  // A failed close (buffered data that could not be written) is a failure of the caller's save.
  return fclose(as_file(fp)) == 0 ? 0 : -1;
}

int df_read(file_ptr_t fp, void *buf, int len)
{
  if (!fp) return -1;
  if (is_packed(fp))
  {
    PackedFile *pf = df_internal::packed_from_handle(fp);
    if (!pf) return -1;
    if (len <= 0 || pf->pos >= pf->size) return 0;
    if (len > pf->size - pf->pos) len = (int)(pf->size - pf->pos);
    if (pf->data)
    {
      memcpy(buf, pf->data + pf->pos, len);
      pf->pos += len;
      return len;
    }
    int n = (int)fread(buf, 1, len, pf->backing);
    pf->pos = ftello(pf->backing) - pf->baseOfs;
    return n;
  }

  if (len <= 0) return 0;
  FILE *f = as_file(fp);
  for (;;)
  {
    // Telling a real file's position is a system call: only a read-error hook needs the start.
    const int64_t start = df_read_error_hook ? ftello(f) : -1;
    size_t n = fread(buf, 1, len, f);
    if (n == (size_t)len || feof(f)) return (int)n;
    // Short read before the end of the file: the hook may ask for the whole read to be repeated.
    if (!df_read_error_hook || start < 0 || !df_read_error_hook(f, start, len)) return (int)n;
    clearerr(f);
    if (fseeko(f, start, SEEK_SET) != 0) return (int)n;
  }
}

int df_write(file_ptr_t fp, const void *buf, int len)
{
  if (!fp) return -1;
  if (is_packed(fp)) return 0;
  if (len <= 0) return 0;
  return (int)fwrite(buf, 1, len, as_file(fp));
}

int df_seek_to(file_ptr_t fp, int64_t offset)
{
  return df_seek(fp, offset, SEEK_SET);
}

int df_seek_rel(file_ptr_t fp, int64_t offset)
{
  return df_seek(fp, offset, SEEK_CUR);
}

int df_seek_end(file_ptr_t fp, int64_t offset)
{
  return df_seek(fp, offset, SEEK_END);
}

int64_t df_tell(file_ptr_t fp)
{
  if (!fp) return -1;
  if (is_packed(fp))
  {
    PackedFile *pf = df_internal::packed_from_handle(fp);
    return pf ? pf->pos : -1;
  }
  return ftello(as_file(fp));
}

int64_t df_length(file_ptr_t fp)
{
  if (!fp) return -1;
  if (is_packed(fp))
  {
    PackedFile *pf = df_internal::packed_from_handle(fp);
    return pf ? pf->size : -1;
  }
  // Through the stream, so that data still in the write buffer counts.
  FILE *f = as_file(fp);
  int64_t pos = ftello(f);
  if (pos < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  int64_t len = ftello(f);
  if (fseeko(f, pos, SEEK_SET) != 0) return -1;
  return len;
}

int df_flush(file_ptr_t fp)
{
  if (!fp) return -1;
  if (is_packed(fp)) return 0;
  return fflush(as_file(fp)) == 0 ? 0 : -1;
}

int df_fstat(file_ptr_t fp, DfFileStat *st)
{
  if (!fp || !st) return -1;
  if (is_packed(fp))
  {
    PackedFile *pf = df_internal::packed_from_handle(fp);
    if (!pf) return -1;
    *st = DfFileStat{pf->size, -1, -1, -1};
    return 0;
  }
  struct stat s;
  if (fstat(fileno(as_file(fp)), &s) != 0) return -1;
  *st = DfFileStat{(int64_t)s.st_size, (int64_t)s.st_atime, (int64_t)s.st_mtime, (int64_t)s.st_ctime};
  return 0;
}
