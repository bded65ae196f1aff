// Bump allocator over a static 10 MiB pool for short-lived work in strict stack order on the engine
// main thread. What the pool cannot serve goes to a fallback allocator. It has no lock.
#pragma once

#include "engine2/memory/memAlloc.h"

class FrameMemAlloc final : public IMemAlloc
{
public:
  static constexpr size_t POOL_SIZE = 10u << 20;

  constexpr FrameMemAlloc(char *pool_start) : top(pool_start), lastBlock(nullptr) {}

  void destroy() override {}
  // True when the pool is used up to its end.
  bool isExhausted() override;
  // For a pool block: its size when it is the last block, else 0. Foreign blocks: the fallback's answer.
  size_t blockSize(void *p) override;
  void *alloc(size_t sz) override;
  void *allocOrNull(size_t sz) override;
  void *allocAligned(size_t sz, size_t alignment, void **raw) override;
  void shrink(void *p, size_t sz) override;
  bool expand(void *p, size_t sz) override;
  // Grows or keeps the last pool block in place; any other pool block is copied to a new block (the
  // old one is not released).
  void *realloc(void *p, size_t sz) override;
  // Only the last pool block returns to the pool; other pool blocks are ignored.
  void free(void *p) override;

  char *getTop() const { return top; }
  char *getLastBlock() const { return lastBlock; }

private:
  // A pool block of sz bytes (padded), or null when it does not fit.
  void *takeFromPool(size_t sz);

  char *top;
  char *lastBlock;
};

// The one frame allocator and its fallback (main_allocator unless changed).
extern FrameMemAlloc frame_mem_alloc;
extern IMemAlloc *frame_mem_fallback;
// Bounds of the pool: [frame_mem_pool_start(), frame_mem_pool_end()).
char *frame_mem_pool_start();
char *frame_mem_pool_end();
