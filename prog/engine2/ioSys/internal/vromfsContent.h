// internal: the layout of read-only file-system dumps and of the image content, shared by the dump
// loader (ioSys/vromfsLoad.cpp) and the mount table (osApiWrappers/vromfs.cpp).
//
// Every integer of the dump and the content is 32-bit little-endian. Offsets stay relative to the
// content start; they are checked once by vromfs_content_valid and resolved on each access.
#pragma once

#include "engine2/ioSys/vromfsLoad.h"

#include <stddef.h>
#include <stdint.h>

namespace vromfs_internal
{
constexpr int DUMP_HEADER_SIZE = 16;
constexpr int DIGEST_SIZE = 16;
constexpr int MAX_SIGNATURE_SIZE = 1024;
constexpr uint32_t PACKED_SIZE_MASK = 0x03FFFFFF;
constexpr uint32_t FLAG_ZSTD = 0x40000000;
constexpr uint32_t FLAG_SIGNED_CONTENT = 0x80000000;
// Offsets of the content head fields.
constexpr uint32_t NAMES_OFS = 0, NAME_COUNT = 4, DATA_OFS = 16, DATA_COUNT = 20, BACKING_PATH_OFS = 32,
                   BACKING_TAG = 36, BACKING_SWITCH = 40;
// The name array must start here or later for the backing fields to exist.
constexpr uint32_t BACKED_HEAD_SIZE = 48;
// Content bytes always allocated (zero beyond the real content), so the head fields can be read from
// a short content.
constexpr uint32_t MIN_ALLOCATED_CONTENT = 48;
constexpr uint32_t NAME_ENTRY_SIZE = 8, DATA_ENTRY_SIZE = 16;

// Words combined by exclusive or with the first four and the last four 32-bit words of a zstd payload
// (part of the dump format).
extern const uint32_t ZSTD_XOR_WORDS[8];

inline uint32_t rd32(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

struct DumpHeader
{
  uint32_t fullSz;
  uint32_t packedSz; // 0: not packed
  bool zstd;
  bool signedContent; // the signature covers the unpacked content
  uint32_t payloadSize() const { return packedSz ? packedSz : fullSz; }
};

// Checks the magic "VRFs" and the platform of a 16-byte dump header and decodes it.
bool parse_dump_header(const uint8_t hdr[DUMP_HEADER_SIZE], DumpHeader &out);

// Upper bound of the unpacked size a payload of packed_sz bytes can have, used to refuse a huge fullSz
// before anything is allocated.
uint64_t max_unpacked_size(uint32_t packed_sz, bool zstd);
// A closer bound from the payload itself (as stored): for zstd the sum of the frames' declared content
// sizes when every frame declares one; otherwise max_unpacked_size.
uint64_t unpacked_size_bound(uint8_t *payload, size_t size, bool zstd);

// Applies the exclusive-or words to a zstd payload in place (the operation is its own inverse).
void zstd_payload_xor(uint8_t *payload, size_t size);

// Unpacks a payload into dst (capacity dst_cap). zstd: the payload is modified during the call and
// restored before it returns; the result must be exactly dst_cap bytes. zlib: *out_size receives the
// inflated size (at most dst_cap). False on any unpack error.
bool unpack_payload(uint8_t *payload, size_t size, bool zstd, uint8_t *dst, size_t dst_cap, size_t *out_size);

// Checks every offset, count and range of a content: names offset and count, each name (inside the
// content and zero-terminated there), data offset and count, each data entry of an in-memory image
// inside the content, the entries and backing fields of a file-backed image.
bool vromfs_content_valid(const uint8_t *content, uint32_t size);

// Accessors of a validated image.
inline uint32_t name_count(const VromfsImage *img)
{
  return rd32(img->content() + NAME_COUNT);
}
// The i-th name, or null for an entry without a name.
const char *name_at(const VromfsImage *img, uint32_t i);
// Binary search of a name in the sorted name array; -1 when absent.
int64_t find_name(const VromfsImage *img, const char *name);

struct EntryData
{
  const char *data;        // bytes in memory (a non-null empty text for a file of size 0); null when backed
  int64_t size;            // file size
  const char *backingPath; // backing file of a file-backed image, else null
  int64_t backingOfs;      // offset of the bytes in the backing file
  bool found;
};
// The data of entry i: found is false when the entry has no data or the backing file is unusable.
EntryData entry_data(const VromfsImage *img, uint32_t i);
// True for an image whose data lies in a backing file.
bool is_file_backed(const VromfsImage *img);
} // namespace vromfs_internal
