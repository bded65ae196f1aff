// internal: texture packs ("DxP2") as the patcher reads them.
//
// Version 2 (little-endian; offsets of the tables and names count from byte 16, the start of the table
// block; texture data offsets count from the start of the file):
//   0  "DxP2" | 4 version 2 | 8 not interpreted | 12 H: size of the table block
//   16 the table block of H bytes: at block position 0 the name table offset and count T, at 16 the
//      texture header table offset and count, at 32 the texture record table offset and count.
//   name table: T entries of 8 bytes {u32 name offset (negative: no name), 4 bytes}; names sorted
//   texture headers: 32 bytes; u32 at 4 and u16 at 12 and 14 are the format and dimensions
//   texture records: 24 bytes; u32 at 12 the data offset, u32 at 16 the data size
// The three tables are parallel. Between textures the pack holds zeros up to the next multiple of 8.
// The header image of a pack is its first 16 + H bytes.
//
// Version 1 (installed packs only) has the same head with version 1; its block holds at 0, 8 and 16 the
// offset and count of a u32 name offset table, the 32-byte texture header table and a table of 16-byte
// records (u32 at 0 the data offset, u32 at 12 the size). It is converted into the version 2 records on
// loading and has no header image.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

class IGenLoad;

// One loaded DxP2 pack (an installed pack file or a new header).
struct DxpBinData
{
  // One texture, in table order.
  struct Rec
  {
    int64_t namePos; // block position of the name, -1 for none
    uint32_t format; // texture header u32 at 4
    uint16_t dim[2]; // texture header u16 at 12 and 14
    uint32_t ofs;    // data offset in the pack file (0 for a corrupted entry)
    int64_t size;    // data size (0 for a corrupted entry)
  };

  int version = 0;
  std::vector<uint8_t> block;    // the table block as read
  std::vector<uint8_t> hdrImage; // the header image (version 2 only)
  int64_t totalSize = 0;         // the file length, or for a new header the end of the last texture data
  std::string packName;          // path the pack was opened under, simplified, without "cache.bin"
  std::vector<Rec> tex;

  // The texture's name, or null when it has none.
  const char *texName(int i) const;
  // Index of a texture whose name equals `stem` or continues with '?' (so "grass" finds "grass" and
  // "grass?Awc", never "grass2"); the first in table order when several match, -1 when none. The index
  // of name stems is built on the first call.
  int findTex(const char *stem) const;
  // Whether texture i of this pack can take the data of texture j of `src` (same format and dimensions).
  bool sameKind(int i, const DxpBinData &src, int j) const;

private:
  struct Stem
  {
    uint32_t pos, len; // the name's part before its first '?', in the block
    int tex;
  };
  mutable std::vector<Stem> stemIndex; // by stem, then texture index
  mutable bool indexed = false;
};

// Loads a DxP2 pack from the stream's current position. Version 1 only when allow_v1. expected_size
// (-1: none) is the pack's file length: textures whose data does not fit it are logged and kept with
// offset and size 0, and it becomes the total size; without it the total size is the largest end of
// texture data. Textures whose data starts inside the header are always kept with offset and size 0.
// stream_size bounds every allocation. False for another label or version, a block that does not fit
// the file, or a failed table check ("file is corrupted: %s (%d)": version 2 372 name table, 375 a
// name, 379 texture header table, 382 texture record table; version 1 293, 296, 300, 303). Throws what
// the stream throws on a short read.
bool load_dxp_bin_data(DxpBinData &d, IGenLoad &cb, int64_t expected_size, int64_t stream_size,
                       bool allow_v1);
