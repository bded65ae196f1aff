// internal: game resource packs ("GRP2") as the patcher reads them.
//
// File layout (little-endian; every offset counts from the start of the file):
//   0  "GRP2" | 4 not interpreted | 8 H: size of the table block after this head | 12 D: file size - 16
//   16 the table block of H bytes: at block position 0 the name table offset and count N, at 16 the
//      resource table offset and count R, at 32 the reference table offset and count K.
//   name table: N u32 offsets of zero-terminated names inside the block
//   resource table: R entries of 12 bytes {4 bytes, u32 data offset, i16 name index (-1..N-1), 2 bytes}
//   reference table: K entries of 24 bytes {4 bytes, i16, i16 (each -1..N-1), u32 offset and u32 count
//      of an array of 16-bit items inside the block, 8 bytes}
// A resource's data runs from its offset to the next resource's offset, the last one to D + 16. The
// header image of a pack is its first 16 + H bytes followed by zeros up to the next multiple of 16.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

class IGenLoad;

// One loaded GRP2 pack (an installed pack file or a new header).
struct GrpBinData
{
  struct Res
  {
    uint32_t ofs; // data offset in the pack file (0 for a corrupted entry)
    int64_t size; // data size (0 for a corrupted entry)
    int32_t name; // name index, -1 for none
  };

  std::vector<uint8_t> block;    // the table block as read
  std::vector<uint8_t> hdrImage; // the header image
  int64_t totalSize = 0;         // D + 16 (the file length for a pack of the game folder)
  std::string packName;          // path the pack was opened under, simplified, without "cache.bin"
  std::vector<uint32_t> namePos; // block position of each name
  std::vector<Res> res;          // the resource table

  // The resource's name, or null when it has none.
  const char *resName(int i) const;
  // Index of the first resource named exactly `name` (byte compare), -1 when none. The name index is
  // built on the first call.
  int findRes(const char *name) const;

private:
  mutable std::vector<std::pair<uint32_t, int>> nameIndex; // (name position, first resource), by name
  mutable bool indexed = false;
};

// Loads a GRP2 pack from the stream's current position. expected_size (-1: none) must equal D + 16;
// stream_size is the number of bytes the stream holds, which bounds every allocation. False when the
// label or size does not match or a table check fails (logged as "file is corrupted: %s (%d)" with
// 229 name table, 232 a name, 235 resource table, 238 a resource's name index, 242 reference table,
// 246 and 248 its indices, 251 an item array). Resources whose data lies inside the header image or
// outside the pack are logged and kept with offset and size 0. Throws what the stream throws on a
// short read (a file shorter than 16 bytes).
bool load_grp_bin_data(GrpBinData &d, IGenLoad &cb, int64_t expected_size, int64_t stream_size);
