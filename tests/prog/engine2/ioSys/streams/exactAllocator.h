// Test allocator whose usable block size equals the size asked for, so chunk capacities are exact.
// Records every request and fills new blocks with a non-zero pattern.
#pragma once

#include "engine2/memory/memAlloc.h"

#include <stdlib.h>
#include <string.h>
#include <vector>

class ExactAllocator final : public IMemAlloc
{
public:
  std::vector<size_t> requests;
  int live = 0;

  void destroy() override {}
  bool isExhausted() override { return false; }
  size_t blockSize(void *p) override { return p ? header(p)[0] : 0; }
  void *alloc(size_t sz) override
  {
    requests.push_back(sz);
    live++;
    size_t *h = static_cast<size_t *>(malloc(sz + HDR));
    h[0] = sz;
    // Stale-looking content, so that code relying on zeroed memory shows up in every build.
    memset(reinterpret_cast<char *>(h) + HDR, 0xAB, sz);
    return reinterpret_cast<char *>(h) + HDR;
  }
  void *allocOrNull(size_t sz) override { return alloc(sz); }
  void *allocAligned(size_t sz, size_t, void **raw) override { return *raw = alloc(sz); }
  void shrink(void *, size_t) override {}
  bool expand(void *p, size_t sz) override { return p && blockSize(p) >= sz; }
  void *realloc(void *p, size_t sz) override
  {
    void *n = alloc(sz);
    if (p)
    {
      memcpy(n, p, blockSize(p) < sz ? blockSize(p) : sz);
      free(p);
    }
    return n;
  }
  void free(void *p) override
  {
    if (!p) return;
    live--;
    ::free(header(p));
  }

private:
  static constexpr size_t HDR = 16;
  static size_t *header(void *p) { return reinterpret_cast<size_t *>(static_cast<char *>(p) - HDR); }
};
