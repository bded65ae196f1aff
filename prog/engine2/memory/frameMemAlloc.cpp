/*
 * Serves blocks by moving `top` forward through a static pool, and hands requests that do not fit
 * to `frame_mem_fallback`. Later calls tell the two kinds of block apart by address alone, so pool
 * blocks carry no header. The only size on record is that of the newest block, the distance from
 * `lastBlock` to `top`, which lets it be resized in place or released.
 */
#include "engine2/memory/frameMemAlloc.h"
#include "engine2/memory/internal/heapFamily.h"

#include <cstdint>
#include <cstring>

namespace
{
alignas(16) char frame_pool[FrameMemAlloc::POOL_SIZE];

char *const pool_begin = frame_pool;
char *const pool_end = frame_pool + FrameMemAlloc::POOL_SIZE;

bool in_pool(const void *p)
{
  return p >= (const void *)pool_begin && p < (const void *)pool_end;
}

// Size rounded up to a multiple of 16 (at least 16); 0 when it could never fit the pool.
size_t padded_size(size_t sz)
{
  // Bounding the size before rounding keeps the addition below from wrapping. Sizes 0 and 1 give
  // 16, and 17 gives 32.
  if (sz < 1) sz = 1;
  if (sz > FrameMemAlloc::POOL_SIZE) return 0;
  return (sz + 15) & ~size_t(15);
}
} // namespace

constinit FrameMemAlloc frame_mem_alloc(frame_pool);
constinit IMemAlloc *frame_mem_fallback = &vnmem::main_instance;

char *frame_mem_pool_start()
{
  return pool_begin;
}
char *frame_mem_pool_end()
{
  return pool_end;
}

bool FrameMemAlloc::isExhausted()
{
  return top >= pool_end;
}

size_t FrameMemAlloc::blockSize(void *p)
{
  if (!p) return 0;
  if (!in_pool(p)) return frame_mem_fallback->blockSize(p);
  // This is the padded size: a last block requested with 20 bytes reports 32.
  return p == lastBlock ? size_t(top - lastBlock) : 0;
}

void *FrameMemAlloc::takeFromPool(size_t sz)
{
  size_t padded = padded_size(sz);
  if (!padded || padded > size_t(pool_end - top)) return nullptr;
  lastBlock = top;
  top += padded;
  return lastBlock;
}

void *FrameMemAlloc::alloc(size_t sz)
{
  void *p = takeFromPool(sz);
  return p ? p : frame_mem_fallback->alloc(sz);
}

void *FrameMemAlloc::allocOrNull(size_t sz)
{
  void *p = takeFromPool(sz);
  return p ? p : frame_mem_fallback->allocOrNull(sz);
}

void *FrameMemAlloc::allocAligned(size_t sz, size_t alignment, void **raw)
{
  if (alignment < 16) alignment = 16;
  size_t padded = padded_size(sz);
  uintptr_t start = 0;
  if (padded && alignment <= FrameMemAlloc::POOL_SIZE)
    start = ((uintptr_t)top + alignment - 1) / alignment * alignment;
  // `start` may be rounded past the pool's end, so that is tested before the unsigned subtraction,
  // which would otherwise wrap to a huge value.
  if (!start || start > (uintptr_t)pool_end || padded > (uintptr_t)pool_end - start)
    return frame_mem_fallback->allocAligned(sz, alignment, raw);
  char *block = (char *)start;
  *raw = block;
  lastBlock = block;
  top = block + padded;
  return block;
}

void FrameMemAlloc::shrink(void *p, size_t sz)
{
  if (p && !in_pool(p)) frame_mem_fallback->shrink(p, sz);
}

bool FrameMemAlloc::expand(void *p, size_t sz)
{
  if (!p || in_pool(p)) return false;
  return frame_mem_fallback->expand(p, sz);
}

void *FrameMemAlloc::realloc(void *p, size_t sz)
{
  if (p && !in_pool(p)) return frame_mem_fallback->realloc(p, sz);
  size_t padded = padded_size(sz);
  if (p && p == lastBlock && padded)
  {
    // `top` stays put when the block shrinks: going from 64 to 20 bytes needs 32, so all 64 remain
    // reserved.
    if (size_t(top - lastBlock) >= padded) return p;
    if (padded <= size_t(pool_end - (char *)p))
    {
      top = (char *)p + padded;
      return p;
    }
  }
  void *np = alloc(sz);
  if (p && np)
  {
    // The old block's size is unknown unless it was the last one: copy what may belong to it. The
    // ranges can overlap when the new block follows the old one in the pool.
    size_t n = size_t(pool_end - (char *)p);
    memmove(np, p, sz < n ? sz : n);
  }
  return np;
}

void FrameMemAlloc::free(void *p)
{
  if (!p) return;
  if (!in_pool(p))
  {
    frame_mem_fallback->free(p);
    return;
  }
  if (p == lastBlock)
  {
    top = lastBlock;
    // The preceding block's start is not recorded, so no block counts as last until the next pool
    // allocation.
    lastBlock = nullptr;
  }
}
