// Internal: the heap routines shared by every StdDlmallocAllocator instance and the global operator
// new/delete. Each keeps the shared statistics and, when the memory-lock switch is on, runs under the
// "mem" critical section. In the agent's engine (VN_ENGINE_AGENT) they keep only the two live counts
// below, have no memory-lock switch and write no statistics text before the out-of-memory fatal error.
#pragma once

#include "engine2/memory/stdDlmallocAllocator.h"
#include "engine2/osApiWrappers/critSec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vnmem
{
// The C library calls behind the family. Tests replace them to make the heap fail.
extern void *(*heap_malloc)(size_t sz);
extern void *(*heap_realloc)(void *p, size_t sz);

// Allocates sz bytes (16-byte aligned); on failure runs the out-of-memory flow unless or_null is set.
void *family_alloc(size_t sz, bool or_null);
// Allocates sz bytes aligned to `alignment` (a power of two above 16) as a block that family_free
// releases directly; used by the aligned forms of operator new.
void *family_alloc_aligned(size_t sz, size_t alignment, bool or_null);
// Reallocation with the statistics; size 0 frees and returns null.
void *family_realloc(void *p, size_t sz);
// Statistics update and heap free; null accepted.
void family_free(void *p);
// The heap's usable size of a block; 0 for null.
size_t family_usable_size(void *p);

// The "mem" critical section of the memory-lock switch.
extern OSCriticalSection mem_section;

// The agent engine's counts (defined only there): live blocks, and the sum of their usable sizes in
// 16-byte units (each block rounded up).
extern std::atomic<int64_t> agent_live_blocks;
extern std::atomic<int64_t> agent_live_units;

// The static allocator of each role.
extern StdDlmallocAllocator main_instance, string_instance, datablock_instance, aux_instance, memio_instance;
} // namespace vnmem
