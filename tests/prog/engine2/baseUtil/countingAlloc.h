// Test allocator that forwards to main_allocator and counts what passes through it, so tests can check
// that a container frees through the allocator it was created with.
#pragma once

#include "engine2/memory/memAlloc.h"

class CountingAlloc final : public IMemAlloc
{
public:
  int allocs = 0, frees = 0, reallocs = 0;
  bool allowExpand = true;
  size_t minBlock = 0; // blocks are at least this large, so that expand can succeed

  int live() const { return allocs - frees; }

  void destroy() override {}
  bool isExhausted() override { return false; }
  size_t blockSize(void *p) override { return main_allocator->blockSize(p); }
  void *alloc(size_t sz) override
  {
    allocs++;
    return main_allocator->alloc(sz < minBlock ? minBlock : sz);
  }
  void *allocOrNull(size_t sz) override
  {
    allocs++;
    return main_allocator->allocOrNull(sz);
  }
  void *allocAligned(size_t sz, size_t al, void **raw) override
  {
    allocs++;
    return main_allocator->allocAligned(sz, al, raw);
  }
  void shrink(void *p, size_t sz) override { main_allocator->shrink(p, sz); }
  bool expand(void *p, size_t sz) override { return allowExpand && main_allocator->expand(p, sz); }
  void *realloc(void *p, size_t sz) override
  {
    reallocs++;
    if (!p && sz) allocs++;
    if (p && !sz) frees++;
    return main_allocator->realloc(p, sz);
  }
  void free(void *p) override
  {
    if (p) frees++;
    main_allocator->free(p);
  }
};
