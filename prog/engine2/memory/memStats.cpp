#include "engine2/memory/memStats.h"
#include "engine2/memory/internal/heapFamily.h"

#include "engine2/baseUtil/safeArg.h"
#include "engine2/osApiWrappers/critSec.h"

bool (*out_of_memory_hook)(size_t) = nullptr;

// The agent's engine keeps no statistics and has no memory-lock switch (see heapFamily.h).
#if !VN_ENGINE_AGENT
constinit MemStatistics mem_stats;
constinit MemStatistics crt_mem_stats;
constinit std::atomic<bool> mem_lock_enabled{false};
void (*mem_stats_ext_hook)(MemStatsCursor &) = nullptr;

namespace
{
// Appends a formatted piece at the cursor; keeps the buffer terminated.
void put(MemStatsCursor &c, const char *fmt, const TalunSafeArg *args, int count)
{
  if (c.left <= 1) return;
  int n = TalunSafeArg::print_fmt(c.pos, c.left, fmt, args, count);
  c.pos += n;
  c.left -= n;
}

void put_record(MemStatsCursor &c, const char *prefix, const MemStatistics &s)
{
  // Call counters print their low 32 bits as signed values; byte counts are printed whole.
  TalunSafeArg calls[] = {prefix, (int32_t)(uint32_t)s.mallocCalls.load(), (int32_t)s.reallocCalls.load(),
                          (int32_t)(uint32_t)s.freeCalls.load()};
  put(c, "  %scalls(malloc/realloc/free):  %9d/%9d/%9d\n", calls, 4);
  uint64_t max = s.bytesMax.load(), now = s.bytesNow.load();
  TalunSafeArg mem[] = {prefix, max, now, max >> 10, now >> 10};
  put(c, "  %smemory(max/now):             %9llu/%9llu  (%6llu/%6llu K)\n", mem, 5);
}
} // namespace

int print_mem_stats(char *buf, int size)
{
  if (!buf || size <= 0) return 0;
  ScopedCriticalSection lock(mem_lock_enabled ? &vnmem::mem_section : nullptr, "mem");
  buf[0] = 0;
  MemStatsCursor c{buf, size};
  put(c, "--- Mem stats ---\n", nullptr, 0);
  put_record(c, "", mem_stats);
  put_record(c, "crt ", crt_mem_stats);
  TalunSafeArg ptrs[] = {(int32_t)mem_stats.pointersMax.load(), (int32_t)mem_stats.pointersNow.load()};
  put(c, "  pointers(max/now):           %9d/%9d\n", ptrs, 2);
  TalunSafeArg zeros[] = {0, 0};
  put(c, "  commited(max/now):           %6d/%6d K\n", zeros, 2);
  if (mem_stats_ext_hook) mem_stats_ext_hook(c);
  return (int)(c.pos - buf);
}
#endif
