// internal: little-endian reads and range checks shared by the pack readers and the old-image
// converter. Every offset and count read from a file is checked with 64-bit arithmetic against the
// bytes actually held before anything is read through it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

class IGenLoad;

namespace respatch_internal
{
// The fixed head of every pack: a 4-byte label and three 32-bit words.
constexpr int PACK_HEAD_SIZE = 16;
// A name inside a table block ends within this many bytes (terminator included).
constexpr int MAX_NAME_LEN = 2048;

inline uint32_t rd32(const uint8_t *p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t rd16(const uint8_t *p)
{
  return uint16_t(p[0] | p[1] << 8);
}

// Whether `count` entries of `entry_size` bytes starting at `pos` lie inside a block of `size` bytes.
// An empty table fits wherever it points.
inline bool table_inside(uint64_t pos, uint64_t count, uint64_t entry_size, uint64_t size)
{
  return count == 0 || (pos <= size && count <= (size - pos) / entry_size);
}

// Whether a zero-terminated text starts at `pos` inside the block and ends inside it; with a limit,
// also within `limit` bytes (terminator included).
bool text_inside(const std::vector<uint8_t> &block, uint64_t pos, uint64_t limit = UINT64_MAX);

// Reads the table block of a pack: `size` bytes from the stream's current position, refused (false,
// logged as an error naming the pack) when the stream holds fewer than that many bytes after the
// 16-byte head, so that no allocation is ever larger than the file. Throws what the stream throws.
bool read_table_block(IGenLoad &cb, uint32_t size, int64_t stream_size, const std::string &pack,
                      std::vector<uint8_t> &block);

// Logs "file is corrupted: <pack> (<code>)" at error level.
void log_corrupted(const std::string &pack, int code);

// The record name of a pack opened under `path`: the path without a trailing "cache.bin", simplified.
std::string pack_name_of(const char *path);
} // namespace respatch_internal
