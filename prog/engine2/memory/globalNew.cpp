// The program's global operator new and delete: every form goes to the default allocator family, so
// a block from new may be freed through any engine allocator and the statistics see every allocation.
// Built as its own object library (vn_global_new) that each program links directly, so these
// definitions win even where another library (such as a sanitizer runtime linked ahead of the engine)
// already provides operator new.
#include "engine2/memory/internal/heapFamily.h"
#include "engine2/memory/memAlloc.h"

#include <new>

namespace
{
void *new_block(size_t sz)
{
  void *p = default_allocator->alloc(sz);
  if (!p) // only when a fatal hook let the program go on
    throw std::bad_alloc();
  return p;
}

// Alignments above the heap's own 16 bytes come from an aligned heap call whose block operator delete
// can free directly (the interface's allocAligned would need the raw pointer back).
void *new_aligned(size_t sz, std::align_val_t al, bool or_null)
{
  size_t a = (size_t)al;
  if (a <= 16) return or_null ? default_allocator->allocOrNull(sz) : new_block(sz);
  void *p = vnmem::family_alloc_aligned(sz, a, or_null);
  if (!p && !or_null) throw std::bad_alloc();
  return p;
}
} // namespace

void *operator new(size_t sz)
{
  return new_block(sz);
}
void *operator new[](size_t sz)
{
  return new_block(sz);
}
void *operator new(size_t sz, const std::nothrow_t &) noexcept
{
  return default_allocator->allocOrNull(sz);
}
void *operator new[](size_t sz, const std::nothrow_t &) noexcept
{
  return default_allocator->allocOrNull(sz);
}
void *operator new(size_t sz, std::align_val_t al)
{
  return new_aligned(sz, al, false);
}
void *operator new[](size_t sz, std::align_val_t al)
{
  return new_aligned(sz, al, false);
}
void *operator new(size_t sz, std::align_val_t al, const std::nothrow_t &) noexcept
{
  return new_aligned(sz, al, true);
}
void *operator new[](size_t sz, std::align_val_t al, const std::nothrow_t &) noexcept
{
  return new_aligned(sz, al, true);
}

void operator delete(void *p) noexcept
{
  vnmem::family_free(p);
}
void operator delete[](void *p) noexcept
{
  vnmem::family_free(p);
}
void operator delete(void *p, size_t) noexcept
{
  vnmem::family_free(p);
}
void operator delete[](void *p, size_t) noexcept
{
  vnmem::family_free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
  vnmem::family_free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
  vnmem::family_free(p);
}
void operator delete(void *p, std::align_val_t) noexcept
{
  vnmem::family_free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
  vnmem::family_free(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept
{
  vnmem::family_free(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept
{
  vnmem::family_free(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
  vnmem::family_free(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
  vnmem::family_free(p);
}
