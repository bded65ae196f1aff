// The engine's allocator interface and the process-wide allocator of each role.
//
// The role pointers are constant-initialised, so they are valid before any static constructor runs and
// static constructors may allocate. Every default-family allocator allocates from the same heap: a block
// from any of them may be freed through any other or through the global operator delete.
#pragma once

#include <cstddef>

class IMemAlloc
{
public:
  // Releases the allocator object itself (never used on the static instances).
  virtual void destroy() = 0;
  // True when the allocator has no room left.
  virtual bool isExhausted() = 0;
  // Usable size of a block (at least the requested size); 0 for null.
  virtual size_t blockSize(void *p) = 0;
  // A block of at least sz bytes (a zero size still gives a distinct block). Never null: when memory
  // cannot be found the process ends with a fatal error.
  virtual void *alloc(size_t sz) = 0;
  // Like alloc, but returns null on failure instead of ending the process.
  virtual void *allocOrNull(size_t sz) = 0;
  // A block of sz bytes aligned to `alignment` (0 means 4096). *raw receives the block that must be
  // passed to free later; it may lie before the returned pointer.
  virtual void *allocAligned(size_t sz, size_t alignment, void **raw) = 0;
  // Tries to shrink a block in place; the address never changes. A heap that cannot shrink in place
  // keeps the block as it is.
  virtual void shrink(void *p, size_t sz) = 0;
  // True when the block can hold sz bytes where it is; the block is never moved or resized.
  virtual bool expand(void *p, size_t sz) = 0;
  // Resizes a block, possibly moving it. p null allocates; sz 0 frees p and returns null. Failure with a
  // non-zero size is fatal.
  virtual void *realloc(void *p, size_t sz) = 0;
  // Frees a block; null is accepted.
  virtual void free(void *p) = 0;

protected:
  ~IMemAlloc() = default;
};

// Role pointers, each set once (statically) and never changed.
extern IMemAlloc *default_allocator;   // global operator new, zlib hooks, most engine code
extern IMemAlloc *main_allocator;      // engine containers; the same object as default_allocator
extern IMemAlloc *string_allocator;    // text of String, name tables
extern IMemAlloc *datablock_allocator; // DataBlock trees created without an explicit allocator
extern IMemAlloc *aux_allocator;       // work buffers
extern IMemAlloc *memio_allocator;     // buffers of memory load streams

// Sets up the allocators of the roles. The set-up is static, so this only marks the start-up as done;
// calling it again does nothing.
void init_memory_allocators();

// Copies a zero-terminated text, terminator included, into a block from `a`; null for a null text.
char *str_dup(const char *s, IMemAlloc *a);

// Frees a block through allocator `a`.
void imem_free(void *p, IMemAlloc *a);

// The frame (bump) allocator on the engine main thread, the frame allocator's fallback elsewhere.
IMemAlloc *current_frame_allocator();
