// Mounting of read-only file-system images (ioSys/vromfsLoad.h) and lookups in them.
//
// A mounted image's files are found by df_open, file_exists and the BLK loader as if they were on
// disk (before the real files). Up to VROMFS_MAX_MOUNTS images, searched in table order; a mount
// folder, when given, is the prefix under which the image's names appear ("res/" makes the image
// entry "a.blk" visible as "res/a.blk"). All functions may be called from any thread: mounting,
// unmounting and lookups take the mount lock.
#pragma once

#include <stdint.h>

struct VromfsImage;

constexpr int VROMFS_MAX_MOUNTS = 48;

// Mounts an image. At front, it goes before every mounted image (its files win over same-named files of
// earlier mounts); otherwise after them. The folder (null or empty: none) is copied, simplified and
// lower-cased; the caller's text is not changed, and remove_vromfs hands the same pointer back. With
// all entries in use, the table is left unchanged and the assertion
// "0 && \"all vromfs are used, cannot add\"" is raised.
void add_vromfs(VromfsImage *img, bool at_front = false, const char *mount_folder = nullptr);

// Unmounts an image and returns the folder pointer it was mounted with (for the caller to free), or
// null. An image that is not mounted raises "0 && \"try to remove fs which not added\"" and gives null.
const char *remove_vromfs(VromfsImage *img);

// Bytes of one file found in the mounted images.
struct VromfsFileData
{
  const char *data; // the file's bytes (non-null also for an empty file); null when not found or when
                    // the file lives in the backing file of a file-backed image
  int64_t size;     // size in bytes; 0 when not found
};

// Looks a name up in the mounted images (one leading '/' dropped, simplified, lower-cased, mount folder
// cut off). out_img, when given, receives the image that holds the file. A file of a file-backed image
// counts as not found when out_img is null. {null, 0} when not found. The data stays valid while the
// image is mounted.
VromfsFileData vromfs_find_file(const char *name, VromfsImage **out_img = nullptr);

// The same through the base paths (as df_open finds files): each base path that can lead into an
// image, combined with the name, then the name itself.
VromfsFileData vromfs_find_file_in_base_paths(const char *name, VromfsImage **out_img = nullptr);
