// Process-wide statistics and hooks shared by every default-family allocator. The agent's engine
// (VN_ENGINE_AGENT) keeps no statistics and has no memory-lock switch: there only out_of_memory_hook
// exists, and the other names below are not defined.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Counters of the default heap family. Byte counts are 64-bit so they do not overflow on a 64-bit
// process; call and pointer counts keep 32 bits (the statistics text prints their low 32 bits).
struct MemStatistics
{
  std::atomic<uint64_t> mallocCalls{0}; // successful allocations, reallocations not counted
  std::atomic<uint64_t> freeCalls{0};   // frees of non-null blocks, old blocks of reallocations included
  std::atomic<uint64_t> bytesMax{0};    // highest value bytesNow reached
  std::atomic<uint64_t> bytesNow{0};    // sum of the usable sizes of live blocks
  std::atomic<uint32_t> reallocCalls{0};
  std::atomic<uint32_t> pointersNow{0};
  std::atomic<uint32_t> pointersMax{0};
};

// The engine heap's statistics.
extern MemStatistics mem_stats;
// A second record printed with the prefix "crt "; nothing feeds it, so it stays zero.
extern MemStatistics crt_mem_stats;

// Called with the requested size when an allocation fails; true means memory was released and the
// allocation is to be tried again. Null by default.
extern bool (*out_of_memory_hook)(size_t sz);

// When true, every heap call with its statistics update, and the writing of the statistics text, runs
// under the "mem" critical section. Off by default. Read by every allocation on every thread; a call
// that began before a change finishes the way it began.
extern std::atomic<bool> mem_lock_enabled;

// Write cursor handed to the statistics extension hook: where to write and how many bytes are left.
struct MemStatsCursor
{
  char *pos;
  int left;
};
// Appends lines of its own after the statistics text. Null by default.
extern void (*mem_stats_ext_hook)(MemStatsCursor &cursor);

// Writes the statistics text into buf (cut at its end, always terminated; nothing for size <= 0).
// Returns the number of characters written.
int print_mem_stats(char *buf, int size);
