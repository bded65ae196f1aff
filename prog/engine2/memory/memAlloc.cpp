#include "engine2/memory/memAlloc.h"
#include "engine2/memory/frameMemAlloc.h"
#include "engine2/memory/internal/heapFamily.h"
#include "engine2/osApiWrappers/mainThread.h"

#include <atomic>
#include <cstring>

namespace vnmem
{
// Constant-initialised: valid before any static constructor of the program runs.
constinit StdDlmallocAllocator main_instance, string_instance, datablock_instance, aux_instance,
    memio_instance;
} // namespace vnmem

constinit IMemAlloc *main_allocator = &vnmem::main_instance;
constinit IMemAlloc *default_allocator = &vnmem::main_instance;
constinit IMemAlloc *string_allocator = &vnmem::string_instance;
constinit IMemAlloc *datablock_allocator = &vnmem::datablock_instance;
constinit IMemAlloc *aux_allocator = &vnmem::aux_instance;
constinit IMemAlloc *memio_allocator = &vnmem::memio_instance;

namespace
{
std::atomic<bool> allocators_initialised{false};
} // namespace

void init_memory_allocators()
{
  // The glibc heap needs no per-heap switch (it has no low-fragmentation mode to turn on) and the role
  // pointers are set statically, so only the once-flag remains.
  allocators_initialised.store(true, std::memory_order_release);
}

char *str_dup(const char *s, IMemAlloc *a)
{
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char *p = (char *)a->alloc(n);
  if (p) memcpy(p, s, n);
  return p;
}

void imem_free(void *p, IMemAlloc *a)
{
  a->free(p);
}

IMemAlloc *current_frame_allocator()
{
  return is_main_thread() ? &frame_mem_alloc : frame_mem_fallback;
}
