/*
 * Checks that the engine allocators and the global new and delete operators keep the shared
 * counters in mem_stats exact. Most cases take a StatsSnapshot, run some heap calls, take another
 * and compare the two through StatsDelta, so earlier allocations do not matter. The counters are
 * shared by the whole process, so an allocation made between two snapshots by a container or a
 * thread object shows up in the difference too. Cases that replace a heap function, a hook or
 * mem_lock_enabled put it back before they end, because later cases run in the same process.
 */
#include "engine2/memory/internal/heapFamily.h"
#include "engine2/memory/memAlloc.h"
#include "engine2/memory/memStats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The counters are loaded one after another, not as one atomic group, so a snapshot is exact only
// while no other thread allocates.
struct StatsSnapshot
{
  uint64_t mallocCalls, freeCalls, bytesNow;
  uint32_t reallocCalls, pointersNow;

  static StatsSnapshot take()
  {
    // The values fill the fields in declaration order, so the two lists must change together.
    return {mem_stats.mallocCalls.load(), mem_stats.freeCalls.load(), mem_stats.bytesNow.load(),
            mem_stats.reallocCalls.load(), mem_stats.pointersNow.load()};
  }
};

// Statistics change between two snapshots.
struct StatsDelta
{
  int64_t mallocCalls, freeCalls, bytesNow, reallocCalls, pointersNow;

  // The 64-bit counters are subtracted unsigned and then cast, so a fall from 100 to 60 wraps and
  // comes out as -40. pointersNow has only 32 bits and can fall, so it is widened before the
  // subtraction; otherwise -1 would read as 4294967295.
  StatsDelta(const StatsSnapshot &a, const StatsSnapshot &b)
      : mallocCalls(int64_t(b.mallocCalls - a.mallocCalls)), freeCalls(int64_t(b.freeCalls - a.freeCalls)),
        bytesNow(int64_t(b.bytesNow - a.bytesNow)), reallocCalls(int64_t(b.reallocCalls - a.reallocCalls)),
        pointersNow(int64_t(b.pointersNow) - int64_t(a.pointersNow))
  {
  }
};
// Makes a pointer escape, so the compiler cannot elide the new/delete pair around it.
template <class T> T *keep(T *p)
{
  // The empty statement takes p as input and declares memory changed, so the compiler must assume
  // the block was used.
  asm volatile("" : : "r"(p) : "memory");
  return p;
}
} // namespace

TEST(StdDlmallocAllocatorTest, rolePointersAreSetBeforeStaticConstructorsAndShareOneObject)
{
  EXPECT_EQ(default_allocator, main_allocator);
  // The other roles only have to be set and differ from the main allocator; whether they share an
  // object among themselves is not checked.
  for (IMemAlloc *a : {string_allocator, datablock_allocator, aux_allocator, memio_allocator})
  {
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, main_allocator);
  }
  init_memory_allocators(); // idempotent
  EXPECT_EQ(default_allocator, main_allocator);
}

TEST(StdDlmallocAllocatorTest, allocAndFreeUpdateTheSharedStatistics)
{
  auto before = StatsSnapshot::take();
  void *p = string_allocator->alloc(100);
  auto mid = StatsSnapshot::take();
  // Read while the block is still live. bytesNow counts this usable size, not the 100 bytes asked
  // for.
  size_t usable = string_allocator->blockSize(p);
  EXPECT_GE(usable, 100u);
  EXPECT_EQ((uintptr_t)p % 16, 0u);
  StatsDelta d1(before, mid);
  EXPECT_EQ(d1.mallocCalls, 1);
  EXPECT_EQ(d1.pointersNow, 1);
  EXPECT_EQ(d1.bytesNow, (int64_t)usable);
  EXPECT_GE(mem_stats.bytesMax.load(), mem_stats.bytesNow.load());
  EXPECT_GE(mem_stats.pointersMax.load(), mem_stats.pointersNow.load());

  // A block from one role's allocator may be freed through another or through operator delete.
  ::operator delete(p);
  // Measured from before, not mid, so it spans the allocation and the release: one free call and
  // no net change.
  StatsDelta d2(before, StatsSnapshot::take());
  EXPECT_EQ(d2.freeCalls, 1);
  EXPECT_EQ(d2.pointersNow, 0);
  EXPECT_EQ(d2.bytesNow, 0);
}

TEST(StdDlmallocAllocatorTest, nullFreeAndDeleteLeaveTheStatisticsAlone)
{
  auto before = StatsSnapshot::take();
  main_allocator->free(nullptr);
  ::operator delete(nullptr);
  imem_free(nullptr, aux_allocator);
  StatsDelta d(before, StatsSnapshot::take());
  EXPECT_EQ(d.freeCalls, 0);
  EXPECT_EQ(d.pointersNow, 0);
}

TEST(StdDlmallocAllocatorTest, newOfZeroBytesGivesDistinctBlocks)
{
  void *a = ::operator new(0);
  void *b = ::operator new(0);
  // Both blocks are still live here; had a been freed first, b could rightly get the same address.
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
}

TEST(StdDlmallocAllocatorTest, everyOperatorNewFormIsCounted)
{
  // An alignment of 64 is above what plain operator new promises, so new and delete of Wide select
  // the overloads that take an alignment.
  struct alignas(64) Wide
  {
    char bytes[64];
  };
  auto before = StatsSnapshot::take();
  int *one = keep(new int(5));
  int *arr = keep(new int[10]);
  int *nothrow = keep(new (std::nothrow) int(3));
  Wide *wide = keep(new Wide);
  Wide *wides = keep(new Wide[3]);
  EXPECT_EQ((uintptr_t)wide % 64, 0u);
  EXPECT_EQ((uintptr_t)wides % 64, 0u);
  // One live block for each new expression above; an array counts as one block, whatever its
  // length.
  EXPECT_EQ(StatsDelta(before, StatsSnapshot::take()).pointersNow, 5);
  delete one;
  delete[] arr;
  delete nothrow;
  delete wide;
  delete[] wides;
  StatsDelta d(before, StatsSnapshot::take());
  EXPECT_EQ(d.pointersNow, 0);
  EXPECT_EQ(d.bytesNow, 0);
  EXPECT_EQ(d.mallocCalls, 5);
  EXPECT_EQ(d.freeCalls, 5);
}

TEST(StdDlmallocAllocatorTest, allocAlignedZeroMeans4096AndSmallAlignmentsReturnThePlainBlock)
{
  void *raw = nullptr;
  // The aligned address may lie inside a larger block, so raw receives the address that must be
  // passed to free.
  void *p = main_allocator->allocAligned(100, 0, &raw);
  EXPECT_EQ((uintptr_t)p % 4096, 0u);
  ASSERT_NE(raw, nullptr);
  EXPECT_LE((char *)raw, (char *)p);
  memset(p, 0xAB, 100); // the aligned range lies inside the raw block
  main_allocator->free(raw);

  // Plain blocks are already aligned to 16, so up to that value no shift is needed and both
  // pointers agree.
  for (size_t al : {1u, 8u, 16u})
  {
    void *r = nullptr;
    void *q = main_allocator->allocAligned(40, al, &r);
    EXPECT_EQ(q, r) << al;
    main_allocator->free(r);
  }

  void *r = nullptr;
  void *q = main_allocator->allocAligned(33, 256, &r);
  EXPECT_EQ((uintptr_t)q % 256, 0u);
  memset(q, 1, 33);
  main_allocator->free(r);
}

TEST(StdDlmallocAllocatorTest, reallocCountsOldBlockAsFreedAndNewOneWithoutAMallocCall)
{
  void *p = main_allocator->alloc(16);
  // Fifteen characters and the terminator fill the 16 bytes, so the string comparison below also
  // proves that the last byte was carried over.
  memcpy(p, "0123456789abcde", 16);
  auto before = StatsSnapshot::take();
  // Must be read before the realloc, after which p may no longer be used.
  size_t old_usable = main_allocator->blockSize(p);
  void *q = main_allocator->realloc(p, 4000);
  StatsDelta d(before, StatsSnapshot::take());
  EXPECT_STREQ((char *)q, "0123456789abcde");
  EXPECT_EQ(d.reallocCalls, 1);
  EXPECT_EQ(d.mallocCalls, 0);
  EXPECT_EQ(d.freeCalls, 1);
  EXPECT_EQ(d.pointersNow, 0);
  // The old usable size is taken off and the new one added: going from 24 to 4008 usable bytes
  // would give 3984.
  EXPECT_EQ(d.bytesNow, (int64_t)main_allocator->blockSize(q) - (int64_t)old_usable);
  main_allocator->free(q);
}

TEST(StdDlmallocAllocatorTest, reallocToZeroFreesAndReallocOfNullAllocates)
{
  auto before = StatsSnapshot::take();
  // Counted as a realloc call and a new pointer, but not as a malloc call.
  void *p = main_allocator->realloc(nullptr, 64);
  ASSERT_NE(p, nullptr);
  StatsDelta grown(before, StatsSnapshot::take());
  EXPECT_EQ(grown.mallocCalls, 0);
  EXPECT_EQ(grown.pointersNow, 1);

  // Even with a heap that fails every call, a release never reaches the out-of-memory path.
  auto saved = vnmem::heap_realloc;
  vnmem::heap_realloc = [](void *, size_t) -> void * { return nullptr; };
  void *q = main_allocator->realloc(p, 0);
  vnmem::heap_realloc = saved;
  EXPECT_EQ(q, nullptr);
  StatsDelta d(before, StatsSnapshot::take());
  // One call for null to 64 bytes and one for 64 to 0; only the second counts as a free.
  EXPECT_EQ(d.reallocCalls, 2);
  EXPECT_EQ(d.freeCalls, 1);
  EXPECT_EQ(d.pointersNow, 0);
  EXPECT_EQ(d.bytesNow, 0);
}

TEST(StdDlmallocAllocatorTest, expandAnswersFromTheUsableSizeAndShrinkKeepsTheBlock)
{
  void *p = main_allocator->alloc(50);
  size_t usable = main_allocator->blockSize(p);
  // The limit is the usable size, not the 50 bytes requested. Null behaves as a block of size 0,
  // so only a request for 0 fits it.
  EXPECT_TRUE(main_allocator->expand(p, usable));
  EXPECT_FALSE(main_allocator->expand(p, usable + 1));
  EXPECT_TRUE(main_allocator->expand(nullptr, 0));
  EXPECT_FALSE(main_allocator->expand(nullptr, 1));
  EXPECT_EQ(main_allocator->blockSize(nullptr), 0u);

  auto before = StatsSnapshot::take();
  // Shrinking neither moves the block nor changes its usable size, so bytesNow must stay as it
  // was.
  main_allocator->shrink(p, 8);
  main_allocator->shrink(nullptr, 8);
  EXPECT_EQ(main_allocator->blockSize(p), usable);
  EXPECT_EQ(StatsDelta(before, StatsSnapshot::take()).bytesNow, 0);
  EXPECT_FALSE(main_allocator->isExhausted());
  main_allocator->free(p);
}

TEST(StdDlmallocAllocatorTest, allocOrNullReportsFailureWithoutTheHook)
{
  // Static, because a lambda that becomes a plain function pointer cannot capture locals. It is
  // reset on entry so that a repeated run starts from zero.
  static int hook_calls;
  hook_calls = 0;
  auto saved = vnmem::heap_malloc;
  out_of_memory_hook = [](size_t)
  {
    hook_calls++;
    return false;
  };
  vnmem::heap_malloc = [](size_t) -> void * { return nullptr; };
  auto before = StatsSnapshot::take();
  void *p = main_allocator->allocOrNull(10);
  // The working heap returns before the first check, since a failing check allocates its message.
  vnmem::heap_malloc = saved;
  out_of_memory_hook = nullptr;
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(hook_calls, 0);
  EXPECT_EQ(StatsDelta(before, StatsSnapshot::take()).mallocCalls, 0);
}

TEST(StdDlmallocAllocatorTest, outOfMemoryHookThatReleasesMemoryLetsTheAllocationRetry)
{
  static int failures_left, hook_calls;
  static void *(*real_malloc)(size_t);
  failures_left = 2;
  hook_calls = 0;
  real_malloc = vnmem::heap_malloc;
  // With failures_left at 2, the first two calls see 2 and 1 and return null; the third sees 0 and
  // reaches the real heap. Another allocation before the one under test would use up a failure.
  vnmem::heap_malloc = [](size_t sz) -> void * { return failures_left-- > 0 ? nullptr : real_malloc(sz); };
  out_of_memory_hook = [](size_t sz)
  {
    // Returning true asks the allocator to try again, so two failures mean two hook calls.
    hook_calls++;
    return sz == 77;
  };
  void *p = main_allocator->alloc(77);
  vnmem::heap_malloc = real_malloc;
  out_of_memory_hook = nullptr;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(hook_calls, 2);
  main_allocator->free(p);
}

TEST(StdDlmallocAllocatorTest, strDupCopiesTheTerminatorFromTheGivenAllocator)
{
  EXPECT_EQ(str_dup(nullptr, string_allocator), nullptr);
  char *s = str_dup("engine", string_allocator);
  EXPECT_STREQ(s, "engine");
  // Six letters and the terminator.
  EXPECT_GE(string_allocator->blockSize(s), 7u);
  imem_free(s, string_allocator);
}

TEST(StdDlmallocAllocatorTest, statisticsTextHasBothRecordsAndIsCutAtTheBufferEnd)
{
  char buf[2048];
  int n = print_mem_stats(buf, sizeof(buf));
  std::string text(buf);
  // The result is the text length without the terminator.
  EXPECT_EQ(n, (int)text.size());
  EXPECT_EQ(text.rfind("--- Mem stats ---\n  calls(malloc/realloc/free):  ", 0), 0u) << text;
  EXPECT_NE(text.find("\n  crt calls(malloc/realloc/free):          0/        0/        0\n"
                      "  crt memory(max/now):                     0/        0  (     0/     0 K)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  pointers(max/now):           "), std::string::npos);
  EXPECT_TRUE(text.ends_with("  commited(max/now):                0/     0 K\n")) << text;

  char small[10];
  // Ten bytes hold nine characters and the terminator. The result is what was written, not the
  // length the full text would need.
  EXPECT_EQ(print_mem_stats(small, sizeof(small)), 9);
  EXPECT_STREQ(small, "--- Mem s");
  small[0] = 'x';
  // With size 0 not even a terminator is written, which the 'x' proves.
  EXPECT_EQ(print_mem_stats(small, 0), 0);
  EXPECT_EQ(small[0], 'x');
}

TEST(StdDlmallocAllocatorTest, statisticsExtensionHookAppendsAfterTheText)
{
  mem_stats_ext_hook = [](MemStatsCursor &c)
  {
    // The hook must move pos forward and reduce left by the same amount, here the 8 characters it
    // wrote.
    int n = snprintf(c.pos, (size_t)c.left, "  extra\n");
    c.pos += n;
    c.left -= n;
  };
  mem_lock_enabled = true; // the text is written under the "mem" section
  char buf[2048];
  print_mem_stats(buf, sizeof(buf));
  void *p = main_allocator->alloc(8);
  main_allocator->free(p);
  mem_lock_enabled = false;
  mem_stats_ext_hook = nullptr;
  EXPECT_TRUE(std::string(buf).ends_with(" K\n  extra\n")) << buf;
}

TEST(StdDlmallocAllocatorTest, statisticsStayBalancedUnderConcurrentUseWithAndWithoutTheMemoryLock)
{
  for (bool locked : {false, true})
  {
    mem_lock_enabled = locked;
    auto before = StatsSnapshot::take();
    {
      // Lives in an inner scope so that its storage and the thread objects are freed before the
      // second snapshot; otherwise they would count as live pointers.
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; t++)
        threads.emplace_back(
            []
            {
              for (int i = 0; i < 5000; i++)
              {
                // Sizes run from 16 to 215, so the realloc to 300 asks for more each time.
                void *p = aux_allocator->alloc(16 + i % 200);
                p = aux_allocator->realloc(p, 300);
                aux_allocator->free(p);
              }
            });
      for (auto &t : threads) t.join();
    }
    mem_lock_enabled = false;
    StatsDelta d(before, StatsSnapshot::take());
    EXPECT_EQ(d.pointersNow, 0) << locked;
    EXPECT_EQ(d.bytesNow, 0) << locked;
    // Four threads with 5000 rounds each.
    EXPECT_EQ(d.reallocCalls, 20000) << locked;
    EXPECT_GE(d.mallocCalls, 20000) << locked; // the thread objects allocate too
  }
}

TEST(StdDlmallocAllocatorTest, memoryLockSwitchMayChangeWhileOtherThreadsAllocate)
{
  // Every allocation reads the switch; turning it on and off meanwhile must keep the statistics
  // balanced (and is no data race).
  auto before = StatsSnapshot::take();
  {
    // The threads hold a reference to stop, so they must be joined before this scope ends.
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
      threads.emplace_back(
          [&]
          {
            while (!stop)
            {
              void *p = aux_allocator->alloc(64);
              aux_allocator->free(p);
            }
          });
    for (int i = 0; i < 2000; i++) mem_lock_enabled = i % 2 == 0;
    mem_lock_enabled = false;
    // Set only after the switching is over, so the workers keep allocating throughout it.
    stop = true;
    for (auto &t : threads) t.join();
  }
  StatsDelta d(before, StatsSnapshot::take());
  EXPECT_EQ(d.pointersNow, 0);
  EXPECT_EQ(d.bytesNow, 0);
}
