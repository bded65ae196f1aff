/*
 * Converts the image in two passes over the same tables. The first checks each table, name and
 * entry against the block and adds up the bytes they need; the second writes the new tables, then
 * the name texts, then the contents, and relies on those checks without repeating them. The result
 * grows in a local buffer that is swapped into dest last, so a failure leaves dest as it was. The
 * file variant only opens the file, passes its length as the bound and turns a load exception into
 * false.
 */
#include "gameLibs/gameResPatcher/internal/oldVromfs.h"
#include "gameLibs/gameResPatcher/internal/packTables.h"

#include "engine2/ioSys/fileIoLoad.h"

#include <string.h>

using namespace respatch_internal;

namespace
{
constexpr uint32_t CONVERTED_HEAD = 32; // content head of the converted image (after its 16-byte header)

// Writes the low byte first on any host: 0x01020304 is stored as 04 03 02 01. The caller must have
// sized v to hold at + 4 bytes.
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
  for (int i = 0; i < 4; i++) v[at + i] = uint8_t(x >> (8 * i));
}
} // namespace

bool transcode_old_vromfs(std::vector<uint8_t> &dest, IGenLoad &cb, int64_t stream_size)
{
  uint8_t head[PACK_HEAD_SIZE];
  if (stream_size < PACK_HEAD_SIZE) return false;
  cb.read(head, sizeof(head));
  if (memcmp(head, "VRFS", 4) != 0 || rd32(head + 12) != 0) return false;
  const uint32_t size = rd32(head + 8);
  // The four table fields read below need 16 bytes. The upper limit keeps the converted size, at
  // most 6 * size + 32, within an int.
  if (size < 16 || uint64_t(size) > uint64_t(stream_size - PACK_HEAD_SIZE) || size > uint32_t(INT32_MAX / 8))
    return false;
  std::vector<uint8_t> b(size);
  cb.read(b.data(), int(size));

  const uint32_t namesPos = rd32(&b[0]), nameCount = rd32(&b[4]);
  const uint32_t dataPos = rd32(&b[8]), dataCount = rd32(&b[12]);
  if (!table_inside(namesPos, nameCount, 4, size) || !table_inside(dataPos, dataCount, 8, size)) return false;
  // Names and contents may not add up to more than the block holds: entries of a real image do not
  // overlap, and overlapping ones could make the converted image many times larger than the file.
  uint64_t textBytes = 0, dataBytes = 0;
  for (uint32_t i = 0; i < nameCount; i++)
  {
    const uint32_t pos = rd32(&b[namesPos + uint64_t(4) * i]);
    if (!text_inside(b, pos)) return false;
    textBytes += strlen(reinterpret_cast<const char *>(&b[pos])) + 1;
  }
  for (uint32_t i = 0; i < dataCount; i++)
  {
    const uint8_t *e = &b[dataPos + uint64_t(8) * i];
    const uint32_t ofs = rd32(e), len = rd32(e + 4);
    // Compared by subtraction because ofs + len could wrap in 32 bits. An empty entry may hold any
    // offset, as the second pass skips it.
    if (len && (ofs > size || len > size - ofs)) return false;
    dataBytes += len;
  }
  if (textBytes > size || dataBytes > size) return false;

  // With 2 names and 3 entries, the name table is at 32, the entry table at 48 and the texts start
  // at 96.
  const uint64_t namesAt = CONVERTED_HEAD, dataAt = namesAt + uint64_t(8) * nameCount;
  const uint64_t textAt = dataAt + uint64_t(16) * dataCount;
  const uint64_t contentSize = textAt + textBytes + dataBytes;
  if (contentSize > uint64_t(INT32_MAX - PACK_HEAD_SIZE)) return false;

  std::vector<uint8_t> out(PACK_HEAD_SIZE + size_t(contentSize), 0);
  memcpy(out.data(), "VRFs", 4);
  memcpy(out.data() + 4, head + 4, 4);
  put32(out, 8, uint32_t(contentSize));
  uint8_t *c = out.data() + PACK_HEAD_SIZE; // offsets below count from here
  const size_t content = PACK_HEAD_SIZE;
  put32(out, content + 0, uint32_t(namesAt));
  put32(out, content + 4, nameCount);
  put32(out, content + 16, uint32_t(dataAt));
  put32(out, content + 20, dataCount);
  // Runs on from the texts into the contents without a gap and ends at contentSize.
  uint64_t at = textAt;
  for (uint32_t i = 0; i < nameCount; i++)
  {
    const char *name = reinterpret_cast<const char *>(&b[rd32(&b[namesPos + uint64_t(4) * i])]);
    const size_t len = strlen(name) + 1;
    put32(out, content + namesAt + 8 * i, uint32_t(at));
    memcpy(c + at, name, len);
    at += len;
  }
  for (uint32_t i = 0; i < dataCount; i++)
  {
    const uint8_t *e = &b[dataPos + uint64_t(8) * i];
    const uint32_t ofs = rd32(e), len = rd32(e + 4);
    if (!len) continue; // an empty entry stays all zero
    put32(out, content + dataAt + 16 * i, uint32_t(at));
    put32(out, content + dataAt + 16 * i + 4, len);
    memcpy(c + at, &b[ofs], len);
    at += len;
  }
  dest.swap(out);
  return true;
}

bool transcode_old_vromfs_dump(std::vector<uint8_t> &dest, const char *file_name)
{
  FullFileLoadCB cb(file_name);
  if (!cb.fileHandle) return false;
  try
  {
    return transcode_old_vromfs(dest, cb, df_length(cb.fileHandle));
  }
  catch (const IGenLoad::LoadException &)
  {
    return false;
  }
}
