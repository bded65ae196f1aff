// Binary BLK payloads: name tables, string tables and block bodies of format versions 1 to 3.
#include "engine2/ioSys/internal/blkBinaryReader.h"

#include "engine2/ioSys/blkName.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/genIo.h"
#include "engine2/ioSys/internal/dataBlockTypes.h"

#include <cstring>
#include <string>

// The read helpers copy stream bytes straight into integers and swap them only when sameEndian is
// false, which is right only on such a host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the binary BLK reader assumes a little-endian host");

namespace
{
// Longest name of the version 1 and 2 tables.
constexpr uint32_t MAX_NAME_LEN_V12 = kBlkMaxNameLength;
constexpr uint32_t MAX_NAMES_V12 = 0xFFFF;
constexpr uint32_t MAX_NAMES_V3 = 0x200000;
// Small enough that the size plus the extra end byte still fits an int.
constexpr uint32_t MAX_STRING_DATA_V3 = 0x10000000;
constexpr uint32_t MAX_STRINGS_V3 = 0x4000000;

// The outer mask turns a result of 4 into 0: n = 5 gives 3, n = 8 gives 0.
int padding_to_4(int64_t n)
{
  return int((4 - (n & 3)) & 3);
}
} // namespace

// payload_end is an absolute position in cb, not a length, since remaining() subtracts cb.tell()
// from it.
DataBlockBinaryReader::DataBlockBinaryReader(DataBlock &root_, IGenLoad &cb_, bool same_endian, int version_,
                                             int64_t payload_end)
    : root(root_), cb(cb_), sameEndian(same_endian), version(version_), payloadEnd(payload_end),
      strData(main_allocator)
{
}

// Goes negative once the stream has passed the payload's end; the 64-bit signed result then fails
// the size checks instead of wrapping to a huge number.
int64_t DataBlockBinaryReader::remaining()
{
  return payloadEnd - cb.tell();
}

uint32_t DataBlockBinaryReader::read32()
{
  uint32_t v;
  cb.read(&v, 4);
  return sameEndian ? v : __builtin_bswap32(v);
}

uint16_t DataBlockBinaryReader::read16()
{
  uint16_t v;
  cb.read(&v, 2);
  return sameEndian ? v : __builtin_bswap16(v);
}

uint8_t DataBlockBinaryReader::read8()
{
  uint8_t v;
  cb.read(&v, 1);
  return v;
}

// n must not exceed the 4 bytes of pad; padding_to_4 yields at most 3.
void DataBlockBinaryReader::skip(int n)
{
  char pad[4];
  if (n > 0) cb.read(pad, n);
}

// width is a code, not a byte count: 1, 2 and 3 read 1, 2 and 4 bytes, and 0 reads nothing.
uint32_t DataBlockBinaryReader::readCount(int width)
{
  switch (width)
  {
  case 1:
    return read8();
  case 2:
    return read16();
  case 3:
    return read32();
  default:
    return 0;
  }
}

// The top bits of the first byte choose a form of 1, 2 or 3 bytes, high bits first: 0x81 0x05
// gives 261, and 0xC1 0x02 0x03 gives 66051.
bool DataBlockBinaryReader::readPackedLength(uint32_t &len)
{
  const uint32_t b0 = read8();
  if (b0 < 0x80)
    len = b0;
  else if ((b0 & 0xC0) == 0x80)
    len = (b0 & 0x3F) << 8 | read8();
  else
  {
    // Read in its own statement because the operands of | have no fixed evaluation order, so two
    // reads in one expression could swap the bytes.
    const uint32_t b1 = read8();
    len = (b0 & 0x3F) << 16 | b1 << 8 | read8();
  }
  return true;
}

// Names and strings must come before the blocks, which refer to both by number. A failed step
// stops the chain, and root is marked invalid though it may already hold part of the data.
bool DataBlockBinaryReader::load()
{
  bool ok;
  switch (version)
  {
  case 1:
    ok = names1.load(cb, sameEndian) && strings12.load(cb, sameEndian);
    break;
  case 2:
    ok = readHashNames() && strings12.load(cb, sameEndian);
    break;
  case 3:
    ok = readCompactNames() && readCompactStrings();
    break;
  default:
    ok = false;
    break;
  }
  ok = ok && readBlock(root, 0);
  if (!ok) root.setValid(false);
  return ok;
}

// The file's names are always entered into the tree's map in the file's order and file ids are
// translated; for a well-formed file with the map's bucket count the ids come out unchanged.
bool DataBlockBinaryReader::readHashNames()
{
  const uint32_t total = read32();
  if (total > MAX_NAMES_V12) return false;
  const uint32_t buckets = read16();
  if (int64_t(buckets) * 2 > remaining()) return false;
  std::vector<uint16_t> lens, bucket_of;
  uint32_t sum = 0;
  for (uint32_t b = 0; b < buckets; b++)
  {
    const uint32_t n = read16();
    sum += n;
    // Checked for each bucket before its lengths are read, so the vectors cannot outgrow the
    // announced total or the payload.
    if (sum > total || int64_t(n) * 2 > remaining()) return false;
    for (uint32_t k = 0; k < n; k++)
    {
      const uint16_t len = read16();
      if (len > MAX_NAME_LEN_V12) return false;
      lens.push_back(len);
      // The name bytes follow only after the lengths of all buckets, so each name's bucket is
      // remembered until then.
      bucket_of.push_back(uint16_t(b));
    }
  }
  translate.assign(buckets, {});
  // Counts the bytes after the 32-bit total. One bucket with names of 3 and 4 bytes gives 2 + 2 +
  // 4 + 7 = 15, hence one byte of padding.
  int64_t after_count = 2 + int64_t(buckets) * 2 + int64_t(sum) * 2;
  std::string name;
  for (size_t i = 0; i < lens.size(); i++)
  {
    if (lens[i] > remaining()) return false;
    name.resize(lens[i]);
    if (lens[i]) cb.read(name.data(), lens[i]);
    const int id = root.nameMap->addNameId(name.c_str(), int(name.size()), DataBlockNM::MAX_NAME_ID);
    if (id < 0) return false;
    translate[bucket_of[i]].push_back(id);
    after_count += lens[i];
  }
  skip(padding_to_4(after_count));
  return true;
}

bool DataBlockBinaryReader::readCompactNames()
{
  const uint32_t w = read16();
  const int width = int(w >> 14);
  const uint32_t buckets = w & 0x3FFF;
  translate.clear();
  if (width == 0)
  {
    // An empty table is just the 16-bit word, filled up to 4 bytes.
    skip(2);
    return true;
  }
  if (buckets == 0 || (buckets & (buckets - 1)) != 0) return false;
  const uint32_t count = readCount(width);
  // Each name takes at least its length byte, so a count above the remaining bytes cannot be
  // valid.
  if (count > MAX_NAMES_V3 || count > remaining()) return false;
  const int64_t start_bytes = 2 + (width == 3 ? 4 : width);
  int64_t bytes = start_bytes;
  translate.assign(buckets, {});
  std::string name;
  for (uint32_t i = 0; i < count; i++)
  {
    // The length prefix varies in size, so the entry is measured by stream position.
    const int64_t before = cb.tell();
    uint32_t len;
    if (!readPackedLength(len) || len > remaining()) return false;
    name.resize(len);
    if (len) cb.read(name.data(), int(len));
    bytes += cb.tell() - before;
    const int id = root.nameMap->addNameId(name.c_str(), int(len), DataBlockNM::MAX_NAME_ID);
    if (id < 0) return false;
    // The file stores no bucket numbers here. They are recomputed from the hash, and the order of
    // names within a bucket gives their positions.
    translate[HashNameMap::hash(name.c_str(), int(len)) % buckets].push_back(id);
  }
  skip(padding_to_4(bytes));
  return true;
}

bool DataBlockBinaryReader::readCompactStrings()
{
  const uint32_t s = read32();
  if (s == 0) return true;
  const int width = int(s >> 30);
  const uint32_t data_size = s & 0x3FFFFFFF;
  if (data_size > MAX_STRING_DATA_V3) return false;
  const uint32_t count = readCount(width);
  const int count_bytes = width == 3 ? 4 : width;
  if (count > MAX_STRINGS_V3 || data_size > remaining() || count > data_size) return false;
  strData.resize(int(data_size) + 1);
  if (data_size) cb.read(strData.begin(), int(data_size));
  strData[int(data_size)] = '\0';

  const auto *d = reinterpret_cast<const unsigned char *>(strData.begin());
  // Terminators are written only after the walk, because a string's end is also the next entry's
  // length byte. For 02 'a' 'b' 01 'c' the offsets are 1 and 4, the ends 3 and 5; clearing byte 3
  // early would lose the second length.
  std::vector<uint32_t> ends;
  strOffsets.reserve(count);
  ends.reserve(count);
  uint32_t o = 0;
  for (uint32_t i = 0; i < count; i++)
  {
    if (o >= data_size) return false;
    uint32_t len = d[o], head = 1;
    if (len >= 0x80)
    {
      head = (len & 0xC0) == 0x80 ? 2 : 3;
      if (o + head > data_size) return false;
      len =
          head == 2 ? (len & 0x3F) << 8 | d[o + 1] : (len & 0x3F) << 16 | uint32_t(d[o + 1]) << 8 | d[o + 2];
    }
    if (uint64_t(o) + head + len > data_size) return false;
    strOffsets.push_back(o + head);
    ends.push_back(o + head + len);
    o += head + len;
  }
  // Each string ends where the next entry starts; the last one uses the extra byte.
  for (uint32_t e : ends) strData[int(e)] = '\0';
  skip(padding_to_4(int64_t(count_bytes) + data_size));
  return true;
}

// A file id is position * buckets + bucket: with 4 buckets, id 9 is position 2 in bucket 1.
// Returns -1 for an id outside the table.
int DataBlockBinaryReader::treeNameId(uint32_t file_id)
{
  const uint32_t buckets = uint32_t(translate.size());
  if (!buckets) return -1;
  const std::vector<int> &b = translate[file_id % buckets];
  const uint32_t pos = file_id / buckets;
  return pos < b.size() ? b[pos] : -1;
}

const char *DataBlockBinaryReader::fileName(uint32_t file_id, int &tree_id)
{
  if (version == 1)
  {
    // Block name ids are full 32-bit values, so the range is checked before the cast to int.
    const char *name = file_id <= MAX_NAMES_V12 ? names1.getName(int(file_id)) : nullptr;
    tree_id = name ? addNameId(root.nameMap, name) : -1;
    return tree_id >= 0 ? name : nullptr;
  }
  tree_id = treeNameId(file_id);
  return root.nameMap->getName(tree_id);
}

bool DataBlockBinaryReader::readBlock(DataBlock &blk, int depth)
{
  if (depth > MAX_BLOCK_DEPTH) return false;
  const uint32_t np = read16();
  const uint32_t nb = read16();
  // The least a valid body needs: 4 bytes per parameter header, and 8 per child for its name id
  // and two counts. Checking first keeps false counts from driving the reserves.
  if (int64_t(np) * 4 + int64_t(nb) * 8 > remaining()) return false;
  blk.params.reserve(int(np));
  blk.blocks.reserve(int(nb));
  const int first = blk.params.size();
  int words = 0;
  for (uint32_t k = 0; k < np; k++)
  {
    const uint32_t hdr = read32();
    const int type = int((hdr >> 24) & 0xF);
    int id;
    if (!fileName(hdr & 0xFFFFFF, id) || type == DataBlock::TYPE_NONE || type >= DataBlock::TYPE_COUNT)
      return false;
    const int i = blk.params.appendOne(blk.growthStep(), id, type);
    if (type == DataBlock::TYPE_BOOL) blk.params[i].value.u = hdr >> 31;
    words += datablock_internal::complex_words(type);
    // Before version 3 each value follows its header; version 3 puts all headers first, so its
    // values wait for the second loop.
    if (version < 3 && !readValue(blk, i)) return false;
  }
  if (version == 3)
  {
    blk.complexParams.reserve(words);
    for (int i = first; i < blk.params.size(); i++)
      if (blk.params[i].type() != DataBlock::TYPE_BOOL && !readValue(blk, i)) return false;
  }
  for (uint32_t k = 0; k < nb; k++)
  {
    int id;
    const char *name = fileName(read32(), id);
    if (!name) return false;
    DataBlock *child = blk.addNewBlock(name);
    if (!child || !readBlock(*child, depth + 1)) return false;
  }
  return true;
}

bool DataBlockBinaryReader::readValue(DataBlock &blk, int i)
{
  const int type = blk.params[i].type();
  switch (type)
  {
  case DataBlock::TYPE_STRING:
  {
    const int32_t idx = int32_t(read32());
    if (version < 3)
    {
      if (idx == -1) return true; // no string: the empty value
      if (idx < 0 || idx >= strings12.nameCount()) return false;
      blk.params.setStrValue(i, strings12.getName(idx));
      return true;
    }
    if (idx < 0 || uint32_t(idx) >= strOffsets.size()) return false;
    blk.params.setStrValue(i, strData.begin() + strOffsets[idx]);
    return true;
  }
  case DataBlock::TYPE_BOOL:
    return true; // the value is bit 31 of the header
  case DataBlock::TYPE_INT:
  case DataBlock::TYPE_REAL:
    blk.params[i].value.u = read32();
    return true;
  case DataBlock::TYPE_E3DCOLOR:
  {
    // Stored as 0xRRGGBBAA; in memory 0xAARRGGBB.
    const uint32_t v = read32();
    // For example, 0x11223344 becomes 0x44112233.
    blk.params[i].value.u = v >> 8 | v << 24;
    return true;
  }
  case DataBlock::TYPE_INT64:
  {
    uint64_t v;
    cb.read(&v, 8);
    if (!sameEndian) v = __builtin_bswap64(v);
    const int first = blk.appendComplexWords(2);
    // The parameter keeps an index into complexParams, not a pointer, so it stays right when that
    // array grows.
    blk.params[i].value.i = first;
    blk.complexParams[first] = uint32_t(v);
    blk.complexParams[first + 1] = uint32_t(v >> 32);
    return true;
  }
  default:
  {
    const int reserved = datablock_internal::complex_words(type);
    if (!reserved) return false;
    // The stream holds three words for these two types, whatever number is reserved in memory.
    const int used = type == DataBlock::TYPE_POINT3 || type == DataBlock::TYPE_IPOINT3 ? 3 : reserved;
    const int first = blk.appendComplexWords(reserved);
    blk.params[i].value.i = first;
    for (int k = 0; k < used; k++) blk.complexParams[first + k] = read32();
    return true;
  }
  }
}
