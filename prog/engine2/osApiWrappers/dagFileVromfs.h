// The seam between the df file layer and the read-only file systems (vromfs). The image module installs
// vromfs_name_lookup when it exists; while it is null no image is mounted and every lookup misses.
#pragma once

#include <atomic>
#include <stdint.h>

// Where the bytes of one file of a mounted image are.
struct VromfsFileRef
{
  const char *data = nullptr;        // the bytes in memory, or null when they come from a backing file
  int64_t size = 0;                  // file size in bytes
  const char *backingPath = nullptr; // backing file of a file-backed image (data is then null)
  int64_t baseOffset = 0;            // offset of the file's bytes in the backing file
  bool override = false;             // the image's files take precedence over real files
};

// Looks one (already combined) name up in the mounted images. out may be null: a file of a file-backed
// image then counts as not found. Returns true when found (and fills out). Any thread. Atomic: the image
// module installs and clears it on mount and unmount while other threads may be opening files.
using vromfs_name_lookup_fn = bool (*)(const char *name, VromfsFileRef *out);
extern std::atomic<vromfs_name_lookup_fn> vromfs_name_lookup;

// Looks a name up through the base paths: each base path whose in-image flag is set, combined with the
// name ("%s%s"); when none hits, the name itself, unless the empty base path was among those tried.
// Returns false at once while no image module is installed.
bool vromfs_lookup_through_base_paths(const char *name, VromfsFileRef *out);
