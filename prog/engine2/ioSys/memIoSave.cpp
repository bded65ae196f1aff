#include "engine2/ioSys/memIoSave.h"

#include "engine2/memory/memAlloc.h"

#include <stdint.h>
#include <string.h>

MemorySaveCB::MemorySaveCB(int init_size, IMemAlloc *allocator) : alloc(allocator ? allocator : aux_allocator)
{
  // A first chunk without room would end the written data before it starts (its used count stays 0).
  mem = cur = newChunk(init_size > 0 ? init_size : GROW_STEP, 0);
  totalCap = mem->capacity;
}

MemorySaveCB::~MemorySaveCB()
{
  if (owner)
    for (Chunk *c = mem; c;)
    {
      Chunk *next = c->next;
      alloc->free(c);
      c = next;
    }
  mem = cur = nullptr;
  owner = false;
}

MemorySaveCB::Chunk *MemorySaveCB::newChunk(int size, int offset)
{
  const size_t hdr = sizeof(Chunk);
  void *p = alloc->alloc(hdr + (size_t)size);
  size_t usable = alloc->blockSize(p);
  // The capacity follows the allocator's usable size, but the chain never reaches past the largest
  // position.
  size_t cap = usable > hdr ? usable - hdr : 0;
  if (cap > (size_t)(INT32_MAX - offset)) cap = (size_t)(INT32_MAX - offset);
  Chunk *c = static_cast<Chunk *>(p);
  c->next = nullptr;
  c->capacity = (int)cap;
  c->offset = offset;
  c->used = 0;
  // Bytes that a seek skips over are read back as part of the data: they must be zero, not old heap.
  memset(c->data(), 0, cap);
  return c;
}

void MemorySaveCB::grow(int need)
{
  Chunk *last = cur ? cur : mem;
  while (last->next) last = last->next;
  int64_t deficit = (int64_t)need - totalCap;
  while (deficit > 0)
  {
    // Every chunk before the last is full, so the written data has no gaps between chunks.
    last->used = last->capacity;
    int64_t size = deficit < growStep ? growStep : (deficit > maxChunk ? maxChunk : deficit);
    Chunk *c = newChunk((int)size, last->offset + last->capacity);
    last->next = c;
    last = c;
    totalCap += c->capacity;
    deficit -= c->capacity;
    if (c->capacity == 0) break; // the largest position is reached
  }
  if (!cur) seekTo(pos);
}

void MemorySaveCB::write(const void *ptr, int size)
{
  if (size <= 0 || !ptr) return;
  if ((int64_t)pos + size > maxPos) size = maxPos - pos;
  if (size <= 0) return;
  if (pos + size > totalCap) grow(pos + size);

  const unsigned char *src = static_cast<const unsigned char *>(ptr);
  while (size > 0 && cur)
  {
    int in = pos - cur->offset;
    int n = cur->capacity - in < size ? cur->capacity - in : size;
    memcpy(cur->data() + in, src, n);
    if (in + n > cur->used) cur->used = in + n;
    pos += n;
    src += n;
    size -= n;
    if (in + n == cur->capacity) cur = cur->next;
  }
}

int MemorySaveCB::writeSome(const void *ptr, int size)
{
  int start = pos;
  write(ptr, size);
  return pos - start;
}

void MemorySaveCB::seekTo(int p)
{
  if (p < minPos) p = minPos;
  if (p > totalCap) grow(p);
  pos = p;
  Chunk *c = (cur && p >= cur->offset) ? cur : mem;
  while (c->next && p >= c->offset + c->capacity) c = c->next;
  cur = c;
}

int MemorySaveCB::getSize() const
{
  int64_t end = 0;
  for (const Chunk *c = mem; c && c->used; c = c->next) end += c->used;
  return (int)end;
}

void MemorySaveCB::seekFromEnd(int delta)
{
  int64_t target = (int64_t)getSize() + delta;
  seekTo(target < 0 ? 0 : (target > maxPos ? maxPos : (int)target));
}
