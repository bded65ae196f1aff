#include "gameLibs/gameResPatcher/internal/dxpBinData.h"
#include "gameLibs/gameResPatcher/internal/packTables.h"

#include "engine2/ioSys/genIo.h"
#include "engine2/kernel/debug.h"

#include <algorithm>
#include <string.h>

using namespace respatch_internal;

namespace
{
constexpr uint32_t TEX_HEADER_ENTRY = 32;

// Where the two versions keep their tables, and the codes of their checks.
struct Layout
{
  uint32_t namesAt, headersAt, recordsAt, fieldsSize; // block positions of the {offset, count} fields
  uint32_t nameEntry, recordEntry, recOfsAt, recSizeAt;
  int badNameTable, badName, badHeaders, badRecords;
};
constexpr Layout V2 = {0, 16, 32, 40, 8, 24, 12, 16, 372, 375, 379, 382};
constexpr Layout V1 = {0, 8, 16, 24, 4, 16, 0, 12, 293, 296, 300, 303};

// A table that must hold at least `needed` entries of entry_size bytes inside the block.
bool table_ok(const std::vector<uint8_t> &b, uint32_t field, uint32_t entry_size, uint32_t needed,
              uint64_t &pos)
{
  pos = rd32(&b[field]);
  const uint32_t count = rd32(&b[field + 4]);
  return count >= needed && table_inside(pos, count, entry_size, b.size());
}

// Checks the tables and fills the texture records; 0 or the code of the first failed check.
int read_tables(DxpBinData &d, const Layout &l)
{
  const std::vector<uint8_t> &b = d.block;
  if (b.size() < l.fieldsSize) return l.badNameTable; // the table fields themselves are missing
  const uint32_t count = rd32(&b[l.namesAt + 4]);
  uint64_t namesPos, headersPos, recordsPos;
  if (!table_ok(b, l.namesAt, l.nameEntry, count, namesPos)) return l.badNameTable;
  d.tex.resize(count);
  for (uint32_t i = 0; i < count; i++)
  {
    const int32_t pos = int32_t(rd32(&b[namesPos + uint64_t(l.nameEntry) * i]));
    if (pos >= 0 && !text_inside(b, uint32_t(pos), MAX_NAME_LEN)) return l.badName;
    d.tex[i].namePos = pos < 0 ? -1 : pos;
  }
  if (!table_ok(b, l.headersAt, TEX_HEADER_ENTRY, count, headersPos)) return l.badHeaders;
  if (!table_ok(b, l.recordsAt, l.recordEntry, count, recordsPos)) return l.badRecords;
  for (uint32_t i = 0; i < count; i++)
  {
    const uint8_t *h = &b[headersPos + uint64_t(TEX_HEADER_ENTRY) * i];
    const uint8_t *r = &b[recordsPos + uint64_t(l.recordEntry) * i];
    DxpBinData::Rec &t = d.tex[i];
    t.format = rd32(h + 4);
    t.dim[0] = rd16(h + 12);
    t.dim[1] = rd16(h + 14);
    t.ofs = rd32(r + l.recOfsAt);
    t.size = int32_t(rd32(r + l.recSizeAt));
  }
  return 0;
}

// Texture data must lie after the header (writing it would overwrite the header) and, with a known
// pack length, inside the pack; other entries are kept with offset and size 0.
void check_records(DxpBinData &d, int64_t expected_size)
{
  const int64_t dataStart = PACK_HEAD_SIZE + int64_t(d.block.size());
  int64_t end = 0;
  for (size_t i = 0; i < d.tex.size(); i++)
  {
    DxpBinData::Rec &t = d.tex[i];
    if (int64_t(t.ofs) < dataStart || t.size < 0 ||
        (expected_size >= 0 && int64_t(t.ofs) + t.size > expected_size))
    {
      const char *name = d.texName(int(i));
      logwarn("%s: corrupted tex %d <%s>  ofs=%d sz=%d", d.packName.c_str(), int(i), name ? name : "",
              (long long)t.ofs, (long long)t.size);
      t.ofs = 0;
      t.size = 0;
    }
    end = std::max(end, int64_t(t.ofs) + t.size);
  }
  d.totalSize = expected_size >= 0 ? expected_size : end;
}
} // namespace

const char *DxpBinData::texName(int i) const
{
  if (i < 0 || size_t(i) >= tex.size() || tex[i].namePos < 0) return nullptr;
  return reinterpret_cast<const char *>(block.data() + tex[i].namePos);
}

int DxpBinData::findTex(const char *stem) const
{
  if (!stem) return -1;
  auto cmp = [this](const Stem &a, const char *s, size_t n)
  {
    int c = memcmp(block.data() + a.pos, s, std::min<size_t>(a.len, n));
    return c ? c : (a.len < n ? -1 : (a.len > n ? 1 : 0));
  };
  if (!indexed)
  {
    for (size_t i = 0; i < tex.size(); i++)
      if (const char *name = texName(int(i)))
        stemIndex.push_back({uint32_t(tex[i].namePos), uint32_t(strcspn(name, "?")), int(i)});
    // Installed names are sorted by the whole name, which does not sort them by stem ("grass2" comes
    // before "grass?Awc"), so the stems get their own order; equal stems keep table order.
    std::stable_sort(stemIndex.begin(), stemIndex.end(),
                     [&](const Stem &a, const Stem &b)
                     { return cmp(a, reinterpret_cast<const char *>(block.data() + b.pos), b.len) < 0; });
    indexed = true;
  }
  const size_t n = strlen(stem);
  auto it = std::lower_bound(stemIndex.begin(), stemIndex.end(), stem,
                             [&](const Stem &e, const char *s) { return cmp(e, s, n) < 0; });
  return it != stemIndex.end() && cmp(*it, stem, n) == 0 ? it->tex : -1;
}

bool DxpBinData::sameKind(int i, const DxpBinData &src, int j) const
{
  const Rec &a = tex[i], &b = src.tex[j];
  return a.format == b.format && a.dim[0] == b.dim[0] && a.dim[1] == b.dim[1];
}

bool load_dxp_bin_data(DxpBinData &d, IGenLoad &cb, int64_t expected_size, int64_t stream_size, bool allow_v1)
{
  uint8_t head[PACK_HEAD_SIZE];
  cb.read(head, sizeof(head));
  if (memcmp(head, "DxP2", 4) != 0) return false;
  d.version = int(rd32(head + 4));
  if (d.version != 2 && !(d.version == 1 && allow_v1)) return false;
  d.packName = pack_name_of(cb.targetName());
  const uint32_t blockSize = rd32(head + 12);
  if (!read_table_block(cb, blockSize, stream_size, d.packName, d.block)) return false;
  if (d.version == 2)
  {
    d.hdrImage.resize(PACK_HEAD_SIZE + size_t(blockSize));
    memcpy(d.hdrImage.data(), head, sizeof(head));
    if (blockSize) memcpy(d.hdrImage.data() + PACK_HEAD_SIZE, d.block.data(), blockSize);
  }
  if (int code = read_tables(d, d.version == 2 ? V2 : V1))
  {
    log_corrupted(d.packName, code);
    d.block.clear();
    d.hdrImage.clear();
    d.tex.clear();
    return false;
  }
  check_records(d, expected_size);
  return true;
}
