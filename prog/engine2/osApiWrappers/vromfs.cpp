#include "engine2/osApiWrappers/vromfs.h"

#include "engine2/baseUtil/caseTables.h"
#include "engine2/ioSys/internal/vromfsContent.h"
#include "engine2/kernel/debug.h"
#include "engine2/memory/memAlloc.h"
#include "engine2/osApiWrappers/basePath.h"
#include "engine2/osApiWrappers/critSec.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "engine2/osApiWrappers/dagFileVromfs.h"
#include "engine2/osApiWrappers/simplifyPath.h"

#include <string.h>

using namespace vromfs_internal;

namespace
{
struct Mount
{
  VromfsImage *img = nullptr;
  const char *callerFolder = nullptr; // the pointer the caller mounted with, handed back on removal
  char *folder = nullptr;             // own simplified, lower-cased copy (null: no folder)
  size_t folderLen = 0;
};

// Statically initialised, so the table can be used before any static constructor runs.
OSCriticalSection mount_lock = OS_CRITICAL_SECTION_INITIALIZER;
Mount mounts[VROMFS_MAX_MOUNTS];
int mount_count = 0;

constexpr int NAME_BUF = DF_MAX_PATH_LEN + 1;

struct Found
{
  VromfsImage *img;
  EntryData entry;
};

// Looks a normalised name up in the table in order. A file of a file-backed image is skipped unless
// want_backed. Caller holds the mount lock.
bool lookup_locked(const char *name, bool want_backed, Found &out)
{
  for (int i = 0; i < mount_count; i++)
  {
    const Mount &m = mounts[i];
    const char *rel = name;
    if (m.folderLen)
    {
      if (strncmp(name, m.folder, m.folderLen) != 0) continue;
      rel += m.folderLen;
    }
    int64_t idx = find_name(m.img, rel);
    if (idx < 0 || (!want_backed && is_file_backed(m.img))) continue;
    EntryData e = entry_data(m.img, uint32_t(idx));
    if (!e.found) continue;
    out = {m.img, e};
    return true;
  }
  return false;
}

// Copies the name without one leading '/', simplified and lower-cased; false when it does not fit.
bool normalise_name(const char *name, char buf[NAME_BUF])
{
  if (!name) return false;
  if (*name == '/') name++;
  size_t len = strlen(name);
  if (len >= size_t(NAME_BUF)) return false;
  memcpy(buf, name, len + 1);
  simplify_path(buf);
  str_lower(buf);
  return true;
}

bool lookup(const char *name, bool want_backed, Found &out)
{
  char buf[NAME_BUF];
  if (!normalise_name(name, buf)) return false;
  ScopedCriticalSection lock(mount_lock);
  return mount_count > 0 && lookup_locked(buf, want_backed, out);
}

// The file layer's lookup seam.
bool seam_lookup(const char *name, VromfsFileRef *out)
{
  Found f;
  if (!lookup(name, out != nullptr, f)) return false;
  if (out)
  {
    out->data = f.entry.data;
    out->size = f.entry.size;
    out->backingPath = f.entry.backingPath;
    out->baseOffset = f.entry.backingOfs;
    out->override = f.img->overrideFlag != 0;
  }
  return true;
}

// Whether a (lower-cased) mount folder begins with a base path. The base path is folded too: names are
// lower-cased before every lookup, so a base path with capitals still leads into the image.
bool folder_has_prefix(const char *folder, const char *base_path)
{
  if (*base_path == '/') base_path++; // mount folders are kept without their leading '/'
  for (; *base_path; folder++, base_path++)
    if (*folder != char(lower_case_of((unsigned char)*base_path))) return false;
  return true;
}

bool seam_mount_folder_has_prefix(const char *base_path)
{
  ScopedCriticalSection lock(mount_lock);
  for (int i = 0; i < mount_count; i++)
    if (mounts[i].folderLen && folder_has_prefix(mounts[i].folder, base_path)) return true;
  return false;
}

VromfsFileData to_file_data(const Found &f, VromfsImage **out_img)
{
  if (out_img) *out_img = f.img;
  return {f.entry.data, f.entry.size};
}
} // namespace

void add_vromfs(VromfsImage *img, bool at_front, const char *mount_folder)
{
  if (!img) return;
  char *folder = nullptr;
  size_t folderLen = 0;
  if (mount_folder && *mount_folder)
  {
    // Kept in the form names are looked up in: without one leading '/', simplified, lower-cased. An
    // absolute mount folder then matches absolute names.
    folder = str_dup(mount_folder, string_allocator);
    simplify_path(folder);
    str_lower(folder);
    if (*folder == '/') memmove(folder, folder + 1, strlen(folder));
    folderLen = strlen(folder);
  }
  bool added = false;
  {
    ScopedCriticalSection lock(mount_lock);
    if (mount_count < VROMFS_MAX_MOUNTS)
    {
      int slot = mount_count;
      if (at_front)
      {
        memmove(&mounts[1], &mounts[0], sizeof(Mount) * size_t(mount_count));
        slot = 0;
      }
      mounts[slot] = {img, mount_folder, folder, folderLen};
      mount_count++;
      vromfs_name_lookup = seam_lookup;
      vromfs_mount_folder_has_prefix = seam_mount_folder_has_prefix;
      added = true;
    }
  }
  if (!added)
  {
    if (folder) string_allocator->free(folder);
    G_ASSERT(0 && "all vromfs are used, cannot add");
    return;
  }
  recompute_base_path_in_image();
}

const char *remove_vromfs(VromfsImage *img)
{
  const char *callerFolder = nullptr;
  char *own = nullptr;
  bool found = false;
  {
    ScopedCriticalSection lock(mount_lock);
    for (int i = 0; i < mount_count; i++)
      if (mounts[i].img == img)
      {
        callerFolder = mounts[i].callerFolder;
        own = mounts[i].folder;
        memmove(&mounts[i], &mounts[i + 1], sizeof(Mount) * size_t(mount_count - i - 1));
        mounts[--mount_count] = Mount{};
        found = true;
        break;
      }
    if (found && mount_count == 0)
    {
      // Nothing mounted: the file layer skips the images altogether again.
      vromfs_name_lookup = nullptr;
      vromfs_mount_folder_has_prefix = nullptr;
    }
  }
  if (!found)
  {
    G_ASSERT(0 && "try to remove fs which not added");
    return nullptr;
  }
  if (own) string_allocator->free(own);
  recompute_base_path_in_image();
  return callerFolder;
}

VromfsFileData vromfs_find_file(const char *name, VromfsImage **out_img)
{
  Found f;
  if (!lookup(name, out_img != nullptr, f)) return {nullptr, 0};
  return to_file_data(f, out_img);
}

VromfsFileData vromfs_find_file_in_base_paths(const char *name, VromfsImage **out_img)
{
  if (!name) return {nullptr, 0};
  Found f;
  bool triedBare = false;
  char buf[NAME_BUF];
  for (int i = 0; const char *bp = df_get_base_path(i); i++)
  {
    if (!df_base_path_in_image(i)) continue;
    if (!*bp) triedBare = true;
    size_t bl = strlen(bp), nl = strlen(name);
    if (bl + nl >= size_t(NAME_BUF)) continue;
    memcpy(buf, bp, bl);
    memcpy(buf + bl, name, nl + 1);
    if (lookup(buf, out_img != nullptr, f)) return to_file_data(f, out_img);
  }
  if (!triedBare && lookup(name, out_img != nullptr, f)) return to_file_data(f, out_img);
  return {nullptr, 0};
}
