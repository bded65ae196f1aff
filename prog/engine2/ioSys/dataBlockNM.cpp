#include "engine2/ioSys/dataBlockNM.h"

#include "engine2/ioSys/internal/dataBlockReport.h"

#include <cstring>
#include <new>

namespace
{
constexpr int MAX_CHUNK_DATA = 16384;
// Chunk numbers occupy the 18 bits of a reference above the offset.
constexpr uint32_t MAX_CHUNK_NUMBER = (1u << 18) - 1;
constexpr unsigned char END_MARKER = 0xFF;
} // namespace

DataBlockNM::DataBlockNM(IMemAlloc *back_alloc, int size_code, bool with_pool)
    : HashNameMap(back_alloc, nullptr, 64 << size_code), backAlloc(back_alloc)
{
  // The names are copied into this map's own pool.
  nameAlloc = this;
  if (with_pool) appendChunk(newChunk(FIRST_CHUNK_SIZE));
}

DataBlockNM::~DataBlockNM()
{
  HashNameMap::clear();
  freeChunks();
}

DataBlockNM *DataBlockNM::create(IMemAlloc *back_alloc, int size_code, bool with_pool)
{
  void *mem = back_alloc->alloc(sizeof(DataBlockNM));
  return new (mem) DataBlockNM(back_alloc, size_code, with_pool);
}

void DataBlockNM::release()
{
  // The map is freed through the allocator it was taken from, whichever block dropped the last reference.
  IMemAlloc *a = backAlloc;
  this->~DataBlockNM();
  a->free(this);
}

DataBlockNM::PoolChunk *DataBlockNM::newChunk(int cap)
{
  // A chunk that cannot be allocated is reported and never linked or touched.
  void *mem = backAlloc->allocOrNull(sizeof(PoolChunk) + size_t(cap));
  if (!mem)
  {
    DATABLOCK_LOGERR("DataBlock: cannot allocate a string pool chunk of %d bytes", cap);
    return nullptr;
  }
  PoolChunk *c = static_cast<PoolChunk *>(mem);
  c->next = nullptr;
  c->cap = uint32_t(cap);
  c->used = 0;
  if (cap > 0) c->data()[0] = char(END_MARKER);
  return c;
}

void DataBlockNM::freeChunks()
{
  for (PoolChunk *c = strPool; c;)
  {
    PoolChunk *next = c->next;
    backAlloc->free(c);
    c = next;
  }
  strPool = nullptr;
  chunks.clear();
  rooms.clear();
}

bool DataBlockNM::appendChunk(PoolChunk *c)
{
  if (!c) return false;
  if (chunks.empty())
    strPool = c;
  else
    chunks.back()->next = c;
  chunks.push_back(c);
  rooms.push(chunkRoom(c));
  return true;
}

int32_t DataBlockNM::chunkRoom(const PoolChunk *c)
{
  // A slot of n bytes at offset `used` fits when the end marker's byte after it stays inside the chunk
  // and the offset can be written in a reference; alignment can only move the offset further on.
  return c->used < uint32_t(CHUNK_OFFSET_LIMIT) && c->used < c->cap ? int32_t(c->cap - 1 - c->used) : -1;
}

DataBlockNM::PoolChunk *DataBlockNM::chunkAt(uint32_t chunk_no) const
{
  return chunk_no >= 1 && chunk_no <= chunks.size() ? chunks[chunk_no - 1] : nullptr;
}

void *DataBlockNM::poolAlloc(int n, int a, uint32_t *ref)
{
  if (!strPool || n < 0) return nullptr;
  if (a < 1) a = 1;
  const uint64_t size = (uint64_t(n) + a - 1) / a * a;

  // First fit: the first chunk along the chain whose slot, aligned, leaves the byte after it inside the
  // chunk for the end marker. The room index names the chunks with enough room in order; alignment may
  // still refuse one of them.
  PoolChunk *c = nullptr;
  int index = -1;
  uint64_t off = 0;
  if (size <= uint64_t(INT32_MAX))
    for (int i = rooms.firstAtLeast(int32_t(size)); i >= 0; i = rooms.firstAtLeast(int32_t(size), i + 1))
    {
      PoolChunk *k = chunks[size_t(i)];
      const uintptr_t base = reinterpret_cast<uintptr_t>(k->data());
      off = ((base + k->used + a - 1) / a * a) - base;
      if (off + size < k->cap && off < CHUNK_OFFSET_LIMIT)
      {
        c = k;
        index = i;
        break;
      }
    }
  if (!c)
  {
    if (chunks.size() >= MAX_CHUNK_NUMBER)
    {
      DATABLOCK_LOGERR("DataBlock: string pool exceeds %d chunks", int(MAX_CHUNK_NUMBER));
      return nullptr;
    }
    uint64_t cap = uint64_t(n) + a > MAX_CHUNK_DATA ? uint64_t(n) + a : MAX_CHUNK_DATA;
    if (cap > 0x7FFFFFFF || !appendChunk(c = newChunk(int(cap)))) return nullptr;
    index = int(chunks.size()) - 1;
    uintptr_t base = reinterpret_cast<uintptr_t>(c->data());
    off = ((base + a - 1) / a * a) - base;
  }

  char *p = c->data() + off;
  c->used = uint32_t(off + size);
  memset(p + n, 0, size - n);
  c->data()[c->used] = char(END_MARKER);
  rooms.set(index, chunkRoom(c));
  if (ref) *ref = (uint32_t(index + 1) << 14) | uint32_t(off);
  return p;
}

uint32_t DataBlockNM::storeString(const char *text, uint32_t old_ref)
{
  if (!text || !*text) return 0;
  const size_t len = strlen(text) + 1;

  if (old_ref)
  {
    const uint32_t off = old_ref & (CHUNK_OFFSET_LIMIT - 1);
    PoolChunk *c = chunkAt(old_ref >> 14);
    if (c && off < c->used)
    {
      // The old slot's room: its text, then the zero bytes after it, within the allocated bytes.
      char *p = c->data() + off;
      const size_t limit = c->used - off;
      const size_t old_len = strnlen(p, limit);
      size_t room = old_len;
      while (room < limit && p[room] == '\0') room++;
      if (room >= len)
      {
        // The text may lie inside the slot itself, so the copy must allow overlap.
        memmove(p, text, len);
        if (old_len > len) memset(p + len, 0, old_len - len);
        return old_ref;
      }
    }
  }

  uint32_t ref = 0;
  void *p = poolAlloc(int(len), 4, &ref);
  if (!p) return 0;
  memcpy(p, text, len);
  return ref;
}

const char *DataBlockNM::stringAt(uint32_t ref) const
{
  if (!ref) return "";
  const uint32_t off = ref & (CHUNK_OFFSET_LIMIT - 1);
  PoolChunk *c = chunkAt(ref >> 14);
  if (!c || off >= c->cap) return "";
  return c->data() + off;
}

int DataBlockNM::chunkCount() const
{
  return int(chunks.size());
}

uint32_t DataBlockNM::chunkCapacity(int chunk_no) const
{
  const PoolChunk *c = chunk_no >= 1 ? chunkAt(uint32_t(chunk_no)) : nullptr;
  return c ? c->cap : 0;
}

void DataBlockNM::setSrcFileName(const char *name)
{
  if (!name)
  {
    srcFileName = nullptr;
    return;
  }
  size_t len = strlen(name);
  char *p = len < 0x7FFFFFFF ? static_cast<char *>(poolAlloc(int(len + 1), 1)) : nullptr;
  if (p) memcpy(p, name, len + 1);
  srcFileName = p;
}

void DataBlockNM::resetPool(int bytes)
{
  HashNameMap::clear();
  srcFileName = nullptr;
  freeChunks();
  // A pool always gets a first chunk, even when a stored file announces 0 bytes.
  int remaining = bytes > 0 ? bytes : FIRST_CHUNK_SIZE;
  while (remaining > 0)
  {
    int cap = remaining < MAX_CHUNK_DATA ? remaining : MAX_CHUNK_DATA;
    if (!appendChunk(newChunk(cap))) break;
    remaining -= cap;
  }
}

void DataBlockNM::compact()
{
  shrinkToFit();
  PoolChunk **link = &strPool;
  size_t index = 0;
  for (PoolChunk *c = strPool; c; c = c->next, index++)
  {
    if (c->cap > c->used + 16)
    {
      const uintptr_t old_data = reinterpret_cast<uintptr_t>(c->data());
      const uint32_t new_cap = c->used + 1;
      PoolChunk *nc = static_cast<PoolChunk *>(backAlloc->realloc(c, sizeof(PoolChunk) + new_cap));
      nc->cap = new_cap;
      if (nc != c)
      {
        // Interned names and the file name point into the chunk: move them with it.
        const intptr_t delta = intptr_t(reinterpret_cast<uintptr_t>(nc->data()) - old_data);
        auto moved = [&](const char *p) -> const char *
        {
          uintptr_t u = reinterpret_cast<uintptr_t>(p);
          return (p && u >= old_data && u < old_data + new_cap) ? reinterpret_cast<const char *>(u + delta)
                                                                : p;
        };
        for (Bucket &b : buckets)
          for (int i = 0; i < b.num; i++) b.names[i] = moved(b.names[i]);
        srcFileName = moved(srcFileName);
        c = nc;
      }
      chunks[index] = c;
      rooms.set(int(index), chunkRoom(c));
    }
    *link = c;
    link = &c->next;
  }
}

void *DataBlockNM::alloc(size_t sz)
{
  return sz < 0x7FFFFFFF ? poolAlloc(int(sz), 1) : nullptr;
}

void *DataBlockNM::allocOrNull(size_t sz)
{
  return alloc(sz);
}

void *DataBlockNM::allocAligned(size_t, size_t, void **raw)
{
  G_ASSERTF(false, "n/a");
  if (raw) *raw = nullptr;
  return nullptr;
}

void DataBlockNM::shrink(void *, size_t)
{
  G_ASSERTF(false, "n/a");
}

bool DataBlockNM::expand(void *, size_t)
{
  G_ASSERTF(false, "n/a");
  return false;
}

void *DataBlockNM::realloc(void *, size_t)
{
  G_ASSERTF(false, "n/a");
  return nullptr;
}

int addNameId(DataBlockNM *map, const char *name)
{
  if (!name || !map) return -1;
  int id = map->getNameId(name);
  if (id >= 0) return id;
  if (!map->hasPool())
  {
    DATABLOCK_ASSERT_TEXT(false, "static_cast<DataBlockNM*>(map)->strPool",
                          "addName(%s) with empty strPool - attempt to write to emptyBlock?", name);
    return -1;
  }
  id = map->addNameId(name, -1, DataBlockNM::MAX_NAME_ID);
  if (id == DataBlockNM::ID_LIMIT_REACHED)
  {
    // An id at the limit cannot be stored in a block's 24-bit name field: the name is not added.
    DATABLOCK_ASSERT_TEXT(false, "id < 0x7FFFFF", "BLK namemap exceeds max: %d", map->nameCount());
    DATABLOCK_LOGERR("BLK namemap exceeds max: %d", map->nameCount());
    return -1;
  }
  return id;
}
