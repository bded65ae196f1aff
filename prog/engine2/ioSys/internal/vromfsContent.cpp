/*
 * Turns a packed dump into readable content and answers lookups on it. The header gives the sizes
 * and the packing, the size bound limits what a payload may claim, and unpacking fills the
 * caller's buffer. The content check must accept the result before any lookup, because the lookups
 * follow the table offsets without checking them again. An index found by name then selects a data
 * entry, which is either a pointer into the content or a place in a backing file.
 */
#include "engine2/ioSys/internal/vromfsContent.h"

#include "engine2/memory/zlibAlloc.h"

#include <string.h>
#include <zlib.h>
#include <zstd.h>

namespace vromfs_internal
{
const uint32_t ZSTD_XOR_WORDS[8] = {0x9E3779B9u, 0x7F4A7C15u, 0x85EBCA6Bu, 0xC2B2AE35u,
                                    0x27D4EB2Fu, 0x165667B1u, 0xD3A2646Cu, 0xFD7046C5u};

namespace
{
const uint8_t TARGETS[3][4] = {{0, 0, 'P', 'C'}, {0, 'i', 'O', 'S'}, {0, 'a', 'n', 'd'}};

// Works from the low byte up, so the result is the same on either byte order: 0x11223344 puts 0x44
// on p[0].
void xor_word(uint8_t *p, uint32_t w)
{
  for (int i = 0; i < 4; i++) p[i] ^= uint8_t(w >> (8 * i));
}

// Position just past the last zero byte of the content: a text starting before it is terminated inside
// the content. Computed once per check so that many names cost one pass, not one scan each.
uint32_t terminated_limit(const uint8_t *c, uint32_t size)
{
  for (uint32_t i = size; i > 0; i--)
    if (c[i - 1] == 0) return i;
  return 0;
}
} // namespace

bool parse_dump_header(const uint8_t hdr[DUMP_HEADER_SIZE], DumpHeader &out)
{
  if (memcmp(hdr, "VRFs", 4) != 0) return false;
  bool known = false;
  // Compared with memcmp over all four bytes, since the tags begin with zero bytes that would end
  // a string compare.
  for (const uint8_t *t : TARGETS) known = known || memcmp(hdr + 4, t, 4) == 0;
  if (!known) return false;
  uint32_t flags = rd32(hdr + 12);
  out.fullSz = rd32(hdr + 8);
  out.packedSz = flags & PACKED_SIZE_MASK;
  out.zstd = (flags & FLAG_ZSTD) != 0;
  out.signedContent = (flags & FLAG_SIGNED_CONTENT) != 0;
  return true;
}

uint64_t max_unpacked_size(uint32_t packed_sz, bool zstd)
{
  // deflate expands at most about 1032:1; a zstd block of 4 bytes (an RLE block) gives at most 128 KiB.
  return zstd ? uint64_t(packed_sz) * 32768u + 131072u : uint64_t(packed_sz) * 1032u + 1024u;
}

// Adds up the sizes the zstd frames declare; if one is missing, unreadable or takes the sum past
// the ratio bound, the ratio bound is the answer. The payload is changed during the walk and
// restored before returning, so it must be writable and not read by another thread meanwhile.
uint64_t unpacked_size_bound(uint8_t *payload, size_t size, bool zstd)
{
  const uint64_t bound = max_unpacked_size(uint32_t(size), zstd);
  if (!zstd) return bound;
  zstd_payload_xor(payload, size);
  uint64_t sum = 0;
  bool known = true;
  for (size_t pos = 0; known && pos < size;)
  {
    unsigned long long fsz = ZSTD_getFrameContentSize(payload + pos, size - pos);
    size_t csz = ZSTD_findFrameCompressedSize(payload + pos, size - pos);
    known = fsz != ZSTD_CONTENTSIZE_UNKNOWN && fsz != ZSTD_CONTENTSIZE_ERROR && !ZSTD_isError(csz) && csz;
    if (known)
    {
      sum += fsz;
      pos += csz;
      known = sum <= bound;
    }
  }
  zstd_payload_xor(payload, size);
  return known ? sum : bound;
}

// XOR is its own inverse, so a second call restores the payload. Under 16 bytes nothing changes,
// and under 32 only the first 16 do, which keeps the two ranges apart. The last range is aligned
// to whole words: size 35 gives last = (8 - 4) * 4 = 16, leaving bytes 32 to 34 untouched.
void zstd_payload_xor(uint8_t *payload, size_t size)
{
  if (size >= 16)
    for (int i = 0; i < 4; i++) xor_word(payload + 4 * i, ZSTD_XOR_WORDS[i]);
  if (size >= 32)
  {
    size_t last = (size / 4 - 4) * 4;
    for (int i = 0; i < 4; i++) xor_word(payload + last + 4 * i, ZSTD_XOR_WORDS[4 + i]);
  }
}

bool unpack_payload(uint8_t *payload, size_t size, bool zstd, uint8_t *dst, size_t dst_cap, size_t *out_size)
{
  if (zstd)
  {
    zstd_payload_xor(payload, size);
    size_t r = ZSTD_decompress(dst, dst_cap, payload, size);
    zstd_payload_xor(payload, size);
    // A zstd payload must fill dst exactly, whereas the zlib path accepts a shorter result and
    // reports its length in out_size.
    if (ZSTD_isError(r) || r != dst_cap) return false;
    *out_size = r;
    return true;
  }
  z_stream zs{};
  zlib_use_engine_allocator(zs); // zlib's state and window come from the engine heap, with its statistics
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = payload;
  zs.avail_in = uInt(size);
  zs.next_out = dst;
  zs.avail_out = uInt(dst_cap);
  int ret = inflate(&zs, Z_FINISH);
  *out_size = zs.total_out;
  inflateEnd(&zs);
  return ret == Z_STREAM_END;
}

bool vromfs_content_valid(const uint8_t *c, uint32_t size)
{
  uint32_t namesOfs = rd32(c + NAMES_OFS), nameCount = rd32(c + NAME_COUNT);
  uint32_t dataOfs = rd32(c + DATA_OFS), dataCount = rd32(c + DATA_COUNT);
  if (nameCount)
  {
    // Summed in 64 bits, so a huge count cannot wrap around and pass the comparison.
    if (uint64_t(namesOfs) + uint64_t(nameCount) * NAME_ENTRY_SIZE > size) return false;
    uint32_t limit = terminated_limit(c, size);
    for (uint32_t i = 0; i < nameCount; i++)
    {
      int32_t ofs = int32_t(rd32(c + namesOfs + i * NAME_ENTRY_SIZE));
      // A negative offset is accepted and means a nameless entry, for which name_at answers null.
      if (ofs >= 0 && uint32_t(ofs) >= limit) return false;
    }
  }
  if (nameCount && !dataCount)
  {
    // File-backed: one entry per name, offsets in the backing file.
    if (namesOfs < BACKED_HEAD_SIZE || rd32(c + BACKING_SWITCH) == 0) return false;
    if (uint64_t(dataOfs) + uint64_t(nameCount) * DATA_ENTRY_SIZE > size) return false;
    for (uint32_t i = 0; i < nameCount; i++)
      if (int32_t(rd32(c + dataOfs + i * DATA_ENTRY_SIZE + 4)) < 0) return false;
    return true;
  }
  if (!dataCount) return true;
  if (uint64_t(dataOfs) + uint64_t(dataCount) * DATA_ENTRY_SIZE > size) return false;
  for (uint32_t i = 0; i < dataCount; i++)
  {
    const uint8_t *e = c + dataOfs + i * DATA_ENTRY_SIZE;
    uint32_t ofs = rd32(e);
    int32_t sz = int32_t(rd32(e + 4));
    // The offset of an empty entry is not checked, because entry_data never follows it.
    if (sz < 0 || (sz > 0 && uint64_t(ofs) + uint64_t(sz) > size)) return false;
  }
  return true;
}

bool is_file_backed(const VromfsImage *img)
{
  const uint8_t *c = img->content();
  return rd32(c + NAME_COUNT) && !rd32(c + DATA_COUNT);
}

const char *name_at(const VromfsImage *img, uint32_t i)
{
  const uint8_t *c = img->content();
  int32_t ofs = int32_t(rd32(c + rd32(c + NAMES_OFS) + i * NAME_ENTRY_SIZE));
  return ofs < 0 ? nullptr : reinterpret_cast<const char *>(c + ofs);
}

// Binary search, so the names must be sorted by strcmp order, with nameless entries counting as
// "". With no names hi starts at -1 and the answer is -1.
int64_t find_name(const VromfsImage *img, const char *name)
{
  int64_t lo = 0, hi = int64_t(name_count(img)) - 1;
  while (lo <= hi)
  {
    int64_t mid = lo + (hi - lo) / 2;
    const char *n = name_at(img, uint32_t(mid));
    int cmp = strcmp(n ? n : "", name);
    if (cmp == 0) return mid;
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

EntryData entry_data(const VromfsImage *img, uint32_t i)
{
  static const char empty_file[1] = {0};
  const uint8_t *c = img->content();
  const uint32_t size = img->contentSize;
  EntryData r{};
  const uint8_t *e = c + rd32(c + DATA_OFS) + uint64_t(i) * DATA_ENTRY_SIZE;
  if (is_file_backed(img))
  {
    if (i >= name_count(img)) return r;
    uint32_t pathOfs = rd32(c + BACKING_PATH_OFS);
    // The backing path is checked here, not in vromfs_content_valid: it must be non-empty and end
    // inside the content, or the entry is reported as not found.
    if (pathOfs >= size || c[pathOfs] == 0 || !memchr(c + pathOfs, 0, size - pathOfs)) return r;
    r.backingPath = reinterpret_cast<const char *>(c + pathOfs);
    r.backingOfs = rd32(e);
    r.size = int32_t(rd32(e + 4));
    r.found = true;
    return r;
  }
  if (i >= rd32(c + DATA_COUNT)) return r;
  r.size = int32_t(rd32(e + 4));
  // An empty file still gets a non-null data pointer, so that it opens and reads nothing.
  r.data = r.size ? reinterpret_cast<const char *>(c + rd32(e)) : empty_file;
  r.found = true;
  return r;
}
} // namespace vromfs_internal
