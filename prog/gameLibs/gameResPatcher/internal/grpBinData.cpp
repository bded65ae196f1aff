#include "gameLibs/gameResPatcher/internal/grpBinData.h"
#include "gameLibs/gameResPatcher/internal/packTables.h"

#include "engine2/ioSys/genIo.h"
#include "engine2/kernel/debug.h"

#include <algorithm>
#include <string.h>

using namespace respatch_internal;

namespace
{
// Block positions of the table fields.
constexpr uint32_t NAMES_AT = 0, RES_AT = 16, REFS_AT = 32, FIELDS_SIZE = 40;
constexpr uint32_t RES_ENTRY = 12, REF_ENTRY = 24;

// Checks of the table block, in order; each failure has its own code.
enum Corruption
{
  BAD_NAME_TABLE = 229,
  BAD_NAME = 232,
  BAD_RES_TABLE = 235,
  BAD_RES_NAME = 238,
  BAD_REF_TABLE = 242,
  BAD_REF_NAME1 = 246,
  BAD_REF_NAME2 = 248,
  BAD_ITEM_ARRAY = 251,
};

// A file offset turned into a block position; false when it points before the block.
bool block_pos(uint32_t file_ofs, uint64_t &pos)
{
  if (file_ofs < uint32_t(PACK_HEAD_SIZE)) return false;
  pos = file_ofs - uint32_t(PACK_HEAD_SIZE);
  return true;
}

// Where a table lies in the block: a table of no entries may point anywhere.
bool table_pos(const std::vector<uint8_t> &b, uint32_t field, uint32_t entry_size, uint64_t &pos,
               uint32_t &count)
{
  count = rd32(&b[field + 4]);
  pos = 0;
  if (!count) return true;
  return block_pos(rd32(&b[field]), pos) && table_inside(pos, count, entry_size, b.size());
}

bool name_index_ok(int32_t idx, uint32_t names)
{
  return idx >= -1 && idx < int64_t(names);
}

// Checks every table of the block and fills the name positions and the resource table; 0 or the code
// of the first failed check.
int check_tables(GrpBinData &d)
{
  const std::vector<uint8_t> &b = d.block;
  if (b.size() < FIELDS_SIZE) return BAD_NAME_TABLE; // the table fields themselves are missing

  uint64_t namesPos, resPos, refsPos;
  uint32_t nameCount, resCount, refCount;
  if (!table_pos(b, NAMES_AT, 4, namesPos, nameCount)) return BAD_NAME_TABLE;
  d.namePos.resize(nameCount);
  for (uint32_t i = 0; i < nameCount; i++)
  {
    uint64_t pos;
    if (!block_pos(rd32(&b[namesPos + 4 * i]), pos) || !text_inside(b, pos, MAX_NAME_LEN)) return BAD_NAME;
    d.namePos[i] = uint32_t(pos);
  }

  if (!table_pos(b, RES_AT, RES_ENTRY, resPos, resCount)) return BAD_RES_TABLE;
  d.res.resize(resCount);
  for (uint32_t i = 0; i < resCount; i++)
  {
    const uint8_t *e = &b[resPos + RES_ENTRY * i];
    const int32_t name = int16_t(rd16(e + 8));
    if (!name_index_ok(name, nameCount)) return BAD_RES_NAME;
    d.res[i] = {rd32(e + 4), 0, name};
  }

  if (!table_pos(b, REFS_AT, REF_ENTRY, refsPos, refCount)) return BAD_REF_TABLE;
  for (uint32_t i = 0; i < refCount; i++)
  {
    const uint8_t *e = &b[refsPos + REF_ENTRY * i];
    if (!name_index_ok(int16_t(rd16(e + 4)), nameCount)) return BAD_REF_NAME1;
    if (!name_index_ok(int16_t(rd16(e + 6)), nameCount)) return BAD_REF_NAME2;
    uint64_t itemsPos;
    const uint32_t items = rd32(e + 12);
    if (items && (!block_pos(rd32(e + 8), itemsPos) || !table_inside(itemsPos, items, 2, b.size())))
      return BAD_ITEM_ARRAY;
  }
  return 0;
}

// Sizes from the offsets; entries whose data is not inside the pack, after the header image, get
// offset and size 0 so that nothing is ever copied from or to them.
void compute_sizes(GrpBinData &d)
{
  const int64_t dataStart = int64_t(d.hdrImage.size());
  for (size_t i = 0; i < d.res.size(); i++)
  {
    GrpBinData::Res &r = d.res[i];
    const int64_t end = i + 1 < d.res.size() ? int64_t(d.res[i + 1].ofs) : d.totalSize;
    r.size = end - int64_t(r.ofs);
  }
  for (size_t i = 0; i < d.res.size(); i++)
  {
    GrpBinData::Res &r = d.res[i];
    if (int64_t(r.ofs) < dataStart || int64_t(r.ofs) > d.totalSize || r.size < 0 ||
        int64_t(r.ofs) + r.size > d.totalSize)
    {
      const char *name = d.resName(int(i));
      logwarn("%s: corrupted res %d <%s>  ofs=%d sz=%d", d.packName.c_str(), int(i), name ? name : "",
              (long long)r.ofs, (long long)r.size);
      r.ofs = 0;
      r.size = 0;
    }
  }
}
} // namespace

const char *GrpBinData::resName(int i) const
{
  if (i < 0 || size_t(i) >= res.size() || res[i].name < 0) return nullptr;
  return reinterpret_cast<const char *>(block.data() + namePos[res[i].name]);
}

int GrpBinData::findRes(const char *name) const
{
  if (!name) return -1;
  auto text = [this](uint32_t pos) { return reinterpret_cast<const char *>(block.data() + pos); };
  if (!indexed)
  {
    for (size_t i = 0; i < res.size(); i++)
      if (res[i].name >= 0) nameIndex.emplace_back(namePos[res[i].name], int(i));
    // Stable, so the first resource of a duplicated name comes first.
    std::stable_sort(nameIndex.begin(), nameIndex.end(),
                     [&](const auto &a, const auto &b) { return strcmp(text(a.first), text(b.first)) < 0; });
    indexed = true;
  }
  auto it = std::lower_bound(nameIndex.begin(), nameIndex.end(), name,
                             [&](const auto &e, const char *n) { return strcmp(text(e.first), n) < 0; });
  return it != nameIndex.end() && strcmp(text(it->first), name) == 0 ? it->second : -1;
}

bool load_grp_bin_data(GrpBinData &d, IGenLoad &cb, int64_t expected_size, int64_t stream_size)
{
  uint8_t head[PACK_HEAD_SIZE];
  cb.read(head, sizeof(head));
  if (memcmp(head, "GRP2", 4) != 0) return false;
  const uint32_t blockSize = rd32(head + 8);
  d.totalSize = int64_t(rd32(head + 12)) + PACK_HEAD_SIZE;
  if (expected_size >= 0 && expected_size != d.totalSize) return false;
  d.packName = pack_name_of(cb.targetName());
  if (!read_table_block(cb, blockSize, stream_size, d.packName, d.block)) return false;

  const size_t hdrSize = PACK_HEAD_SIZE + size_t(blockSize);
  d.hdrImage.assign((hdrSize + 15) & ~size_t(15), 0);
  memcpy(d.hdrImage.data(), head, sizeof(head));
  if (blockSize) memcpy(d.hdrImage.data() + PACK_HEAD_SIZE, d.block.data(), blockSize);

  if (int code = check_tables(d))
  {
    log_corrupted(d.packName, code);
    d.block.clear();
    d.hdrImage.clear();
    return false;
  }
  compute_sizes(d);
  return true;
}
