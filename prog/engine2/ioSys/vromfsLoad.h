// Loading of read-only file-system dumps ("VRFs" files) into memory images.
//
// A dump holds a whole folder tree: a sorted table of file names and a parallel table of file data,
// stored raw, zlib- or zstd-packed, optionally followed by an MD5 digest of the content and a
// signature. The loader reads it into one block, a VromfsImage, which osApiWrappers/vromfs.h mounts:
//
//   VromfsImage *img = load_vromfs_dump("res/game.vromfs.bin", main_allocator);
//   if (img) add_vromfs(img, false, "res/");
//   ...
//   remove_vromfs(img);
//   main_allocator->free(img);
//
// Every offset, count and range of the image is checked while loading; a dump that does not hold
// together gives null. Loading takes no lock and may run on any thread.
#pragma once

#include <stdint.h>

class IMemAlloc;

// One loaded image: a 16-byte head followed by the image content (offsets kept relative to the
// content start; they are resolved on access). Allocated as one block from the loader's allocator;
// the caller frees it through that allocator after unmounting it.
struct VromfsImage
{
  int32_t overrideFlag; // 1: the image's files take precedence over real files (the loader sets it)
  uint32_t contentSize; // size of the content in bytes
  int64_t mtime;        // modification time of the dump file (seconds since the epoch), -1 when unknown

  // The content (at least 32 bytes are always allocated; bytes past contentSize read as zero).
  const uint8_t *content() const { return reinterpret_cast<const uint8_t *>(this + 1); }
  uint8_t *content() { return reinterpret_cast<uint8_t *>(this + 1); }
};
static_assert(sizeof(VromfsImage) == 16, "the image head is 16 bytes");

// Extra bytes a verification callback gets after the signed chunks (e.g. a key or a salt).
struct VromfsExtraChunk
{
  const void *data;
  int size;
};

// Verification of a signed dump: the chunks that the signature covers (pointer array and size array,
// ended by a null pointer) and the signature bytes. Returns true to accept. Asked with
// (null, null, null, 0) whether a dump without signature is acceptable.
using vromfs_verify_fn = bool (*)(const void *const *chunks, const int *chunk_sizes, const void *sig,
                                  int sig_len);

// Loads a dump file (opened with df_open, DF_READ plus extra_df_flags; the load is logged at debug
// level, with the MD5 of the dump on success). With a signature after the digest and a callback, the
// callback alone decides; with a callback and no signature, the callback is asked whether an unsigned
// dump is acceptable; a digest, when present, must match the content otherwise. Returns the image
// allocated from `alloc`, or null (no error logged) for a missing file, wrong magic or platform, a
// truncated dump, an unpack error, a digest mismatch, a refused signature, a failed allocation or an
// image whose offsets or sizes do not fit its content.
VromfsImage *load_vromfs_dump(const char *file_name, IMemAlloc *alloc, vromfs_verify_fn verify = nullptr,
                              const VromfsExtraChunk *extra = nullptr, int extra_df_flags = 0);

// Loads a dump from memory (the same format, without digest or signature; bytes after the payload are
// ignored). The MD5 of header and payload is logged under the name "mem://". The caller's block is not
// changed. Null for the same faults, and when a packed payload does not unpack to exactly the content
// size.
VromfsImage *load_vromfs_dump_from_mem(const void *data, int64_t size, IMemAlloc *alloc);
