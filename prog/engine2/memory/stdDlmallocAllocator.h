// The general-purpose engine allocator: the C library heap (16-byte-aligned blocks on x86_64) with the
// shared statistics of memStats.h, the out-of-memory hook and a fatal error when memory runs out. It
// adds no header to blocks: sizes come from malloc_usable_size.
#pragma once

#include "engine2/memory/memAlloc.h"

class StdDlmallocAllocator final : public IMemAlloc
{
public:
  constexpr StdDlmallocAllocator() = default;

  void destroy() override;
  bool isExhausted() override { return false; }
  size_t blockSize(void *p) override;
  void *alloc(size_t sz) override;
  void *allocOrNull(size_t sz) override;
  void *allocAligned(size_t sz, size_t alignment, void **raw) override;
  // The C library heap cannot shrink a block in place: the block stays as it is.
  void shrink(void *p, size_t sz) override;
  bool expand(void *p, size_t sz) override;
  void *realloc(void *p, size_t sz) override;
  void free(void *p) override;
};
