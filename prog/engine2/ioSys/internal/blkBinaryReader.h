// DataBlockBinaryReader: reads the payload of a binary BLK stream (name table, string table and the
// block bodies, format versions 1 to 3, either byte order) into a root block.
//
// Every count and size read from the stream is checked against the bytes left in the payload before
// memory is taken for it; block nesting is bounded. Stream errors (short reads) are thrown by the
// stream and handled by the caller (DataBlock::loadFromStream).
#pragma once

#include "engine2/baseUtil/baseNameMap.h"
#include "engine2/baseUtil/tab.h"

#include <cstdint>
#include <vector>

class DataBlock;
class IGenLoad;

struct DataBlockBinaryReader
{
  // Deepest nesting of block bodies accepted.
  static constexpr int MAX_BLOCK_DEPTH = 256;

  // Reads from `cb`, whose payload ends at stream position `payload_end`.
  DataBlockBinaryReader(DataBlock &root, IGenLoad &cb, bool same_endian, int version, int64_t payload_end);

  // Reads the name table, the string table and the root body into the root. False on a malformed
  // payload; `isValid` of the root is then cleared.
  bool load();

private:
  DataBlock &root;
  IGenLoad &cb;
  bool sameEndian;
  int version;
  int64_t payloadEnd;

  // Version 1: the file's names; versions 2 and 3: file id -> tree id, one array per file bucket.
  BaseNameMap names1;
  std::vector<std::vector<int>> translate;
  // Strings: versions 1 and 2 a plain list; version 3 one buffer with an offset per string.
  BaseNameMap strings12;
  Tab<char> strData;
  std::vector<uint32_t> strOffsets;

  int64_t remaining();
  uint32_t read32();
  uint16_t read16();
  uint8_t read8();
  void skip(int n);
  uint32_t readCount(int width);
  bool readPackedLength(uint32_t &len);

  bool readHashNames();      // version 2
  bool readCompactNames();   // version 3
  bool readCompactStrings(); // version 3
  int treeNameId(uint32_t file_id);
  const char *fileName(uint32_t file_id, int &tree_id);
  bool readBlock(DataBlock &blk, int depth);
  bool readValue(DataBlock &blk, int i);
};
