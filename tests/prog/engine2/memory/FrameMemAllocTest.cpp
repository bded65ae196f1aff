#include "engine2/memory/frameMemAlloc.h"
#include "engine2/memory/memStats.h"
#include "engine2/osApiWrappers/mainThread.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

// The frame allocator is one process-wide instance; each test works from wherever top stands.
class FrameMemAllocTest : public testing::Test
{
protected:
  FrameMemAlloc &fa = frame_mem_alloc;
  size_t remaining() const { return size_t(frame_mem_pool_end() - fa.getTop()); }
  bool inPool(const void *p) const { return p >= frame_mem_pool_start() && p < frame_mem_pool_end(); }
};

TEST_F(FrameMemAllocTest, blocksAreSixteenByteSlicesFreedOnlyInStackOrder)
{
  char *start = fa.getTop();
  char *a = (char *)fa.alloc(1);
  char *b = (char *)fa.alloc(20);
  EXPECT_EQ(a, start);
  EXPECT_EQ(b, start + 16);
  EXPECT_EQ(fa.getTop(), start + 48);
  EXPECT_EQ((uintptr_t)b % 16, 0u);
  EXPECT_EQ(fa.blockSize(b), 32u);
  EXPECT_EQ(fa.blockSize(a), 0u); // only the last block knows its size

  fa.free(a); // not the last block: ignored
  EXPECT_EQ(fa.getTop(), start + 48);
  fa.free(b);
  EXPECT_EQ(fa.getTop(), b); // back to the start of the second block only
  EXPECT_EQ(fa.getLastBlock(), nullptr);
  fa.free(a); // the first block can no longer return to the pool
  EXPECT_EQ(fa.getTop(), b);
}

TEST_F(FrameMemAllocTest, reallocOfTheLastBlockStaysInPlace)
{
  char *p = (char *)fa.alloc(64);
  char *top = fa.getTop();
  EXPECT_EQ(fa.realloc(p, 10), p);
  EXPECT_EQ(fa.getTop(), top); // top does not move back
  EXPECT_EQ(fa.realloc(p, 200), p);
  EXPECT_EQ(fa.getTop(), p + 208);
  fa.free(p);
  EXPECT_EQ(fa.getTop(), p);
}

TEST_F(FrameMemAllocTest, reallocOfAnEarlierBlockCopiesIntoANewBlockEvenWhenTheRangesOverlap)
{
  char *a = (char *)fa.alloc(16);
  memcpy(a, "first block 0123", 16);
  char *b = (char *)fa.alloc(16);
  memset(b, 'b', 16);
  // The copy reads 64 bytes from a; the new block starts 32 bytes after a, inside that range.
  char *c = (char *)fa.realloc(a, 64);
  ASSERT_EQ(c, a + 32);
  EXPECT_EQ(memcmp(c, "first block 0123", 16), 0);
  EXPECT_EQ(memcmp(c + 16, "bbbbbbbbbbbbbbbb", 16), 0);
  fa.free(c);
}

TEST_F(FrameMemAllocTest, reallocBeyondThePoolMovesTheLastBlockToTheFallbackWithItsData)
{
  char *fresh = (char *)fa.realloc(nullptr, 24); // null allocates from the pool
  ASSERT_TRUE(inPool(fresh));
  EXPECT_EQ(fa.getLastBlock(), fresh);
  memcpy(fresh, "kept across the move....", 24);
  char *top = fa.getTop();
  size_t big = remaining() + 4096;
  char *moved = (char *)fa.realloc(fresh, big);
  ASSERT_FALSE(inPool(moved));
  EXPECT_EQ(memcmp(moved, "kept across the move....", 24), 0);
  EXPECT_GE(fa.blockSize(moved), big);
  // The old pool block is not released: it is still the last block and top stays.
  EXPECT_EQ(fa.getTop(), top);
  EXPECT_EQ(fa.getLastBlock(), fresh);
  fa.free(moved);
  fa.free(fresh);
  EXPECT_EQ(fa.getTop(), fresh);
}

TEST_F(FrameMemAllocTest, allocAlignedStartsAtTheNextMultipleAndRaisesSmallAlignments)
{
  fa.alloc(16); // make top an odd multiple of 16 relative to larger alignments
  void *raw = nullptr;
  char *p = (char *)fa.allocAligned(40, 256, &raw);
  EXPECT_EQ((uintptr_t)p % 256, 0u);
  EXPECT_EQ(raw, p);
  EXPECT_EQ(fa.getTop(), p + 48);
  fa.free(p);
  char *q = (char *)fa.allocAligned(3, 1, &raw);
  EXPECT_EQ((uintptr_t)q % 16, 0u);
  EXPECT_EQ(fa.getTop(), q + 16);
  fa.free(q);
}

TEST_F(FrameMemAllocTest, requestsBeyondThePoolGoToTheFallback)
{
  auto frees_before = mem_stats.freeCalls.load();
  size_t big = remaining() + 16;
  char *top = fa.getTop();
  void *p = fa.alloc(big);
  EXPECT_FALSE(inPool(p));
  EXPECT_EQ(fa.getTop(), top);
  EXPECT_EQ(fa.blockSize(p), frame_mem_fallback->blockSize(p));
  EXPECT_FALSE(fa.expand(frame_mem_pool_start(), 1));
  EXPECT_EQ(fa.expand(p, 1), true);
  p = fa.realloc(p, big + 4096);
  EXPECT_FALSE(inPool(p));
  EXPECT_GE(fa.blockSize(p), big + 4096);
  fa.free(p);
  EXPECT_EQ(mem_stats.freeCalls.load() - frees_before, 2u); // the realloc and the free, both in the fallback

  void *raw = nullptr;
  void *al = fa.allocAligned(big, 64, &raw);
  EXPECT_FALSE(inPool(al));
  EXPECT_EQ((uintptr_t)al % 64, 0u);
  fa.free(raw);
  void *q = fa.allocOrNull(big);
  EXPECT_FALSE(inPool(q));
  fa.free(q);
}

TEST_F(FrameMemAllocTest, poolUsedToItsEndIsExhausted)
{
  size_t rest = remaining();
  char *p = (char *)fa.alloc(rest);
  EXPECT_TRUE(inPool(p));
  EXPECT_TRUE(fa.isExhausted());
  void *q = fa.alloc(1);
  EXPECT_FALSE(inPool(q));
  fa.free(q);
  fa.free(p);
  EXPECT_FALSE(fa.isExhausted());
}

TEST(CurrentFrameAllocatorTest, onlyTheEngineMainThreadGetsTheFrameAllocator)
{
  EXPECT_EQ(current_frame_allocator(), frame_mem_fallback);
  EXPECT_EQ(frame_mem_fallback, main_allocator);
  // In a child: the main thread's registration and the detached switch last as long as the process.
  // A helper thread plays the main thread, so the child's own thread stays unregistered.
  const int rc = testRunInChild(
      []
      {
        int result = 0;
        std::thread(
            [&result]
            {
              register_main_thread();
              if (current_frame_allocator() != &frame_mem_alloc) result = 1;
              set_main_thread_detached(true);
              if (result == 0 && current_frame_allocator() != frame_mem_fallback) result = 2;
            })
            .join();
        return result == 0 && current_frame_allocator() != frame_mem_fallback ? 3 : result;
      });
  EXPECT_EQ(rc, 0) << "1: the main thread was not given the frame allocator, 2: nor the fallback once "
                      "detached, 3: another thread was given the frame allocator";
}
