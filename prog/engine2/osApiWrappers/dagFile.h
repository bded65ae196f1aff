// The df file layer: files opened by name through the base paths (basePath.h) and the mounted
// read-only images, read, written and positioned alike whether they are real files or files packed
// into an image.
//
//   file_ptr_t fp = df_open("config/settings.blk", DF_READ);
//   if (!fp) return false;              // missing: the missing-file hook has been told
//   char buf[64];
//   int n = df_read(fp, buf, sizeof(buf));
//   df_close(fp);
//
// A handle is 0 for none, a run-time FILE pointer (bit 0 clear), or a packed-file slot of a mounted
// image marked by bit 0. One handle is used by one thread at a time. Offsets are 64-bit.
#pragma once

#include <stdint.h>

// Opaque file handle; null means no file.
using file_ptr_t = void *;

// df_open flags.
enum
{
  DF_READ = 1,              // open for reading
  DF_WRITE = 2,             // open for writing (truncating)
  DF_RDWR = 3,              // open for reading and writing
  DF_CREATE = 4,            // with DF_RDWR: create or truncate instead of requiring the file
  DF_APPEND = 8,            // open for appending (with DF_READ: reading and appending)
  DF_IGNORE_MISSING = 0x10, // do not call the missing-file hook when the open fails
  DF_VROMFS_ONLY = 0x20,    // with DF_READ: look only in the mounted images
  DF_REGULAR_ONLY = 0x40,   // with DF_READ: open real files without blocking and only regular ones (a
                            // FIFO, device or folder counts as missing)
};

// Longest path (in characters, terminator excluded) the layer builds from a base path and a name.
// A longer combination is refused, never cut to a shorter name.
constexpr int DF_MAX_PATH_LEN = 4095;

// Status of an open file: size and the access, modification and change times (seconds since the
// epoch; -1 for files of an image).
struct DfFileStat
{
  int64_t size;
  int64_t atime;
  int64_t mtime;
  int64_t ctime;
};

// Opens a file. A name starting with '/' is first opened as given (after simplification); then the
// name is tried under each base path in order ("%s%s", simplified). Reading-only opens look into
// the mounted images first (or only, with DF_VROMFS_ONLY). Returns null when nothing opened: a null
// or empty name, flags without a mode bit (logged as an error), or a missing file (the missing-file
// hook is called unless DF_IGNORE_MISSING).
file_ptr_t df_open(const char *name, int flags);
// Opens folder + rel for reading as df_open does (images, then real files as given and under each base
// path), with DF_REGULAR_ONLY, but a real file only when rel, resolved inside the real folder that
// folder names, stays inside it: a ".." part or a symbolic link that leads out of the folder makes
// that candidate fail. folder is "" or ends with a separator; rel is relative.
file_ptr_t df_open_beneath(const char *folder, const char *rel, int flags);
// Opens rel for reading in the folder the system gave by that name: folder is used byte for byte (a
// '\\' in it is part of a name, and it is never simplified; "" is the working folder), rel is an
// engine name relative to it, simplified first (its '\\' separate). Only a real file is opened (no
// mounted image, no base path), only a regular one, and without blocking. With confined, rel must stay
// inside the folder (a ".." part or a symbolic link leading out fails, as with df_open_beneath);
// otherwise a ".." may lead above it. Null when nothing opened.
file_ptr_t df_open_in_named_folder(const char *folder, const char *rel, bool confined);
// Closes a handle: 0 on success, -1 for a null handle or when buffered data could not be written.
int df_close(file_ptr_t fp);
// Reads up to len bytes; returns the count (less at the end of the file), -1 for a null handle.
int df_read(file_ptr_t fp, void *buf, int len);
// Writes len bytes; returns the count written (less when the write failed part-way), 0 for a file of
// an image (images are read-only), -1 for a null handle.
int df_write(file_ptr_t fp, const void *buf, int len);
// Positions the file from the start, the current position or the end: 0 on success, -1 on failure
// (for a file of an image the new position must lie in [0, size]; the position is then unchanged).
int df_seek_to(file_ptr_t fp, int64_t offset);
int df_seek_rel(file_ptr_t fp, int64_t offset);
int df_seek_end(file_ptr_t fp, int64_t offset);
// Current position, or -1 for a null handle or a failure.
int64_t df_tell(file_ptr_t fp);
// File length, or -1 for a null handle or a failure.
int64_t df_length(file_ptr_t fp);
// Flushes a real file's buffers (nothing for files of an image): 0 on success, -1 for a null handle or
// when buffered data could not be written (a full disk shows here for small writes).
int df_flush(file_ptr_t fp);
// Fills the status of an open file from its descriptor (bytes still in the write buffer are not
// counted; flush first): 0 on success, -1 for a null handle or a failure.
int df_fstat(file_ptr_t fp, DfFileStat *st);

// True when the name is a readable file in the mounted images or on disk, found as df_open would find
// it for reading. False for a null name or one ending in '/' or '\\'.
bool file_exists(const char *name);
// Removes a file: an absolute name directly, otherwise under each base path in order until one removal
// succeeds. True on success.
bool erase_file(const char *name);
// Creates the folders leading to a file path (an absolute folder fully; a relative one under each base
// path in order until one creation succeeds, the base path's own folders not created). True when there
// is nothing to create or the folders exist afterwards; false for a null or empty path.
bool make_dir_for_file(const char *path);
