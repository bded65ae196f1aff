// Shared fixtures of the DataBlock tests: switch and hook savers, an assertion recorder and a counting
// allocator that can refuse allocOrNull.
#pragma once

#include "engine2/ioSys/dataBlock.h"
#include "engine2/kernel/debug.h"
#include "engine2/memory/memAlloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

// Turns the DataBlock switches to the values the programs use after start-up (errors logged, type change
// on set allowed unless a test says otherwise) and restores them afterwards.
class DataBlockSwitches
{
public:
  explicit DataBlockSwitches(bool allow_type_change = false)
      : saved{DataBlock::fatalIfFileMissing, DataBlock::fatalIfLoadFails, DataBlock::fatalIfWrongType,
              DataBlock::fatalIfParamMissing, DataBlock::allowTypeChangeOnSet}
  {
    DataBlock::fatalIfFileMissing = DataBlock::fatalIfLoadFails = false;
    DataBlock::fatalIfWrongType = DataBlock::fatalIfParamMissing = false;
    DataBlock::allowTypeChangeOnSet = allow_type_change;
  }
  ~DataBlockSwitches()
  {
    DataBlock::fatalIfFileMissing = saved[0];
    DataBlock::fatalIfLoadFails = saved[1];
    DataBlock::fatalIfWrongType = saved[2];
    DataBlock::fatalIfParamMissing = saved[3];
    DataBlock::allowTypeChangeOnSet = saved[4];
  }

private:
  bool saved[5];
};

// Replaces the engine assertion hook with one that records each failed check (expression and message
// format) and lets the program continue, as a build without assertion checks would.
class AssertRecorder
{
public:
  struct Failure
  {
    std::string expr, fmt;
  };

  AssertRecorder() : prev(engine_assertion_hook)
  {
    failures().clear();
    engine_assertion_hook = &AssertRecorder::hook;
  }
  ~AssertRecorder() { engine_assertion_hook = prev; }

  const std::vector<Failure> &list() const { return failures(); }
  bool has(const std::string &expr) const
  {
    for (const Failure &f : failures())
      if (f.expr == expr) return true;
    return false;
  }

private:
  engine_assert_fn prev;
  static std::vector<Failure> &failures()
  {
    static std::vector<Failure> f;
    return f;
  }
  static bool hook(bool, const char *, int, const char *, const char *expr, const char *fmt,
                   const TalunSafeArg *, int)
  {
    failures().push_back({expr ? expr : "", fmt ? fmt : ""});
    return false;
  }
};

// An allocator over main_allocator that counts live blocks and the blocks it handed out (new ones and
// reallocated ones), can make allocOrNull fail and can move every reallocated block (as a heap may when
// it shrinks a block).
class CountingAlloc final : public IMemAlloc
{
public:
  std::atomic<int> live{0};
  std::atomic<int> handedOut{0};
  bool failAllocOrNull = false;
  bool moveOnRealloc = false;

  void destroy() override {}
  bool isExhausted() override { return false; }
  size_t blockSize(void *p) override { return main_allocator->blockSize(p); }
  void *alloc(size_t sz) override
  {
    live++;
    handedOut++;
    return main_allocator->alloc(sz);
  }
  void *allocOrNull(size_t sz) override
  {
    if (failAllocOrNull) return nullptr;
    void *p = main_allocator->allocOrNull(sz);
    if (p) live++, handedOut++;
    return p;
  }
  void *allocAligned(size_t sz, size_t al, void **raw) override
  {
    live++;
    handedOut++;
    return main_allocator->allocAligned(sz, al, raw);
  }
  void shrink(void *p, size_t sz) override { main_allocator->shrink(p, sz); }
  bool expand(void *p, size_t sz) override { return main_allocator->expand(p, sz); }
  void *realloc(void *p, size_t sz) override
  {
    if (sz) handedOut++;
    if (moveOnRealloc && p && sz)
    {
      void *n = main_allocator->alloc(sz);
      size_t old = main_allocator->blockSize(p);
      memcpy(n, p, old < sz ? old : sz);
      main_allocator->free(p);
      return n;
    }
    if (!p && sz)
      live++;
    else if (p && !sz)
      live--;
    return main_allocator->realloc(p, sz);
  }
  void free(void *p) override
  {
    if (p) live--;
    main_allocator->free(p);
  }
};
