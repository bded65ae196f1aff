#include "engine2/memory/stdDlmallocAllocator.h"
#include "engine2/memory/internal/heapFamily.h"
#include "engine2/memory/memStats.h"

#include "engine2/baseUtil/safeArg.h"
#include "engine2/kernel/debug.h"
#include "engine2/kernel/fatalSeam.h"
#include "engine2/osApiWrappers/critSec.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace vnmem
{
constinit OSCriticalSection mem_section = OS_CRITICAL_SECTION_INITIALIZER;
#if VN_ENGINE_AGENT
constinit std::atomic<int64_t> agent_live_blocks{0};
constinit std::atomic<int64_t> agent_live_units{0};
#endif
} // namespace vnmem

namespace
{
// Source positions reported by the out-of-memory fatal errors. Their messages print the size with a
// 64-bit conversion ("%llu"): a plain "%u" would show only the low 32 bits of a 64-bit size.
const char *const OOM_FILE = "prog\\engine2\\memory\\talmem";
constexpr int OOM_ALLOC_LINE = 771;
constexpr int OOM_REALLOC_LINE = 864;

void *libc_malloc(size_t sz)
{
  return ::malloc(sz);
}
void *libc_realloc(void *p, size_t sz)
{
  return ::realloc(p, sz);
}

#if VN_ENGINE_AGENT
// The agent's reduced accounting: live blocks and their usable size in 16-byte units, each kept with
// one atomic operation. There is no memory-lock switch and no statistics record.
void count_malloc_call() {}

void account_block_added(size_t usable)
{
  vnmem::agent_live_blocks.fetch_add(1, std::memory_order_relaxed);
  vnmem::agent_live_units.fetch_add(int64_t((usable + 15) / 16), std::memory_order_relaxed);
}

void account_block_removed(size_t usable)
{
  vnmem::agent_live_blocks.fetch_sub(1, std::memory_order_relaxed);
  vnmem::agent_live_units.fetch_sub(int64_t((usable + 15) / 16), std::memory_order_relaxed);
}

void count_realloc_call() {}

// No memory-lock switch: the scope guard guards nothing.
struct MemLock
{
  MemLock() {}
  ~MemLock() {}
};
#else
template <class T> void raise_max(std::atomic<T> &max, T v)
{
  T cur = max.load(std::memory_order_relaxed);
  while (cur < v && !max.compare_exchange_weak(cur, v, std::memory_order_relaxed))
  {
  }
}

void count_malloc_call()
{
  mem_stats.mallocCalls.fetch_add(1, std::memory_order_relaxed);
}

void account_block_added(size_t usable)
{
  uint64_t now = mem_stats.bytesNow.fetch_add(usable, std::memory_order_relaxed) + usable;
  raise_max(mem_stats.bytesMax, now);
  uint32_t ptrs = mem_stats.pointersNow.fetch_add(1, std::memory_order_relaxed) + 1;
  raise_max(mem_stats.pointersMax, ptrs);
}

void account_block_removed(size_t usable)
{
  mem_stats.freeCalls.fetch_add(1, std::memory_order_relaxed);
  mem_stats.bytesNow.fetch_sub(usable, std::memory_order_relaxed);
  mem_stats.pointersNow.fetch_sub(1, std::memory_order_relaxed);
}

void count_realloc_call()
{
  mem_stats.reallocCalls.fetch_add(1, std::memory_order_relaxed);
}

// Holds the "mem" section for the scope when the memory-lock switch is on.
class MemLock
{
public:
  MemLock() : held(mem_lock_enabled)
  {
    if (held) enter_critical_section(&vnmem::mem_section, "mem");
  }
  ~MemLock()
  {
    if (held) leave_critical_section(&vnmem::mem_section);
  }

private:
  bool held;
};
#endif

void *tracked_malloc(size_t sz)
{
  MemLock lock;
  void *p = vnmem::heap_malloc(sz ? sz : 1);
  if (p)
  {
    count_malloc_call();
    account_block_added(malloc_usable_size(p));
  }
  return p;
}

void *tracked_memalign(size_t sz, size_t alignment)
{
  MemLock lock;
  void *p = nullptr;
  if (posix_memalign(&p, alignment, sz ? sz : 1) != 0) return nullptr;
  count_malloc_call();
  account_block_added(malloc_usable_size(p));
  return p;
}

// Reallocates a block (null allocates) to a non-zero size. The new block counts as an allocation but not
// as a malloc call. On failure the old block stays valid and counted.
void *tracked_realloc(void *p, size_t sz)
{
  MemLock lock;
  size_t old_usable = p ? malloc_usable_size(p) : 0;
  void *np = vnmem::heap_realloc(p, sz);
  if (np)
  {
    if (p) account_block_removed(old_usable);
    account_block_added(malloc_usable_size(np));
  }
  return np;
}

// Logs the statistics and raises the fatal error of a failed allocation. Returns only when a fatal
// hook lets the program go on.
void report_out_of_memory(int line, const char *fmt, const TalunSafeArg *args, int count)
{
#if !VN_ENGINE_AGENT
  // On this thread's stack: two threads running out of memory at once each log their own text.
  char stats_text[2048];
  print_mem_stats(stats_text, sizeof(stats_text));
  logdbg("on mem finished: %s", (const char *)stats_text);
#endif
  engine_fatal_handler(OOM_FILE, line, true, fmt, args, count);
}
} // namespace

namespace vnmem
{
void *(*heap_malloc)(size_t) = libc_malloc;
void *(*heap_realloc)(void *, size_t) = libc_realloc;

void *family_alloc(size_t sz, bool or_null)
{
  void *p = tracked_malloc(sz);
  if (p || or_null) return p;
  while (out_of_memory_hook && out_of_memory_hook(sz))
    if ((p = tracked_malloc(sz)) != nullptr) return p;
  TalunSafeArg args[] = {sz};
  report_out_of_memory(OOM_ALLOC_LINE, "Not enough memory to alloc %llu bytes", args, 1);
  return nullptr;
}

void *family_alloc_aligned(size_t sz, size_t alignment, bool or_null)
{
  void *p = tracked_memalign(sz, alignment);
  if (p || or_null) return p;
  while (out_of_memory_hook && out_of_memory_hook(sz))
    if ((p = tracked_memalign(sz, alignment)) != nullptr) return p;
  TalunSafeArg args[] = {sz};
  report_out_of_memory(OOM_ALLOC_LINE, "Not enough memory to alloc %llu bytes", args, 1);
  return nullptr;
}

void *family_realloc(void *p, size_t sz)
{
  count_realloc_call();
  if (sz == 0)
  {
    family_free(p);
    return nullptr;
  }
  void *np = tracked_realloc(p, sz);
  if (np) return np;
  while (out_of_memory_hook && out_of_memory_hook(sz))
    if ((np = tracked_realloc(p, sz)) != nullptr) return np;
  TalunSafeArg args[] = {p, sz};
  report_out_of_memory(OOM_REALLOC_LINE, "Not enough memory in realloc(%p,%llu) call", args, 2);
  return nullptr;
}

void family_free(void *p)
{
  if (!p) return;
  MemLock lock;
  account_block_removed(malloc_usable_size(p));
  ::free(p);
}

size_t family_usable_size(void *p)
{
  return p ? malloc_usable_size(p) : 0;
}
} // namespace vnmem

void StdDlmallocAllocator::destroy()
{
  // The role instances are static objects: releasing one of them would corrupt the heap.
  using namespace vnmem;
  if (this == &main_instance || this == &string_instance || this == &datablock_instance ||
      this == &aux_instance || this == &memio_instance)
    return;
  this->~StdDlmallocAllocator();
  family_free(this);
}

size_t StdDlmallocAllocator::blockSize(void *p)
{
  return vnmem::family_usable_size(p);
}

void *StdDlmallocAllocator::alloc(size_t sz)
{
  return vnmem::family_alloc(sz, false);
}

void *StdDlmallocAllocator::allocOrNull(size_t sz)
{
  return vnmem::family_alloc(sz, true);
}

void *StdDlmallocAllocator::allocAligned(size_t sz, size_t alignment, void **raw)
{
  if (alignment == 0) alignment = 4096;
  void *p = alloc(sz);
  *raw = p;
  if (!p || alignment <= 16 || (uintptr_t)p % alignment == 0) return p;
  free(p);
  // Over-allocate so that an aligned start with sz bytes behind it lies inside the block (heap blocks are
  // 16-byte aligned, so at most alignment - 16 bytes are skipped).
  if (sz > SIZE_MAX - alignment)
  {
    *raw = nullptr;
    TalunSafeArg args[] = {sz};
    report_out_of_memory(OOM_ALLOC_LINE, "Not enough memory to alloc %llu bytes", args, 1);
    return nullptr;
  }
  p = alloc(sz + alignment - 16);
  *raw = p;
  if (!p) return nullptr;
  uintptr_t a = ((uintptr_t)p + alignment - 1) / alignment * alignment;
  return (void *)a;
}

void StdDlmallocAllocator::shrink(void *, size_t) {}

bool StdDlmallocAllocator::expand(void *p, size_t sz)
{
  return p ? malloc_usable_size(p) >= sz : sz == 0;
}

void *StdDlmallocAllocator::realloc(void *p, size_t sz)
{
  return vnmem::family_realloc(p, sz);
}

void StdDlmallocAllocator::free(void *p)
{
  vnmem::family_free(p);
}
