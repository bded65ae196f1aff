/*
 * Routes zlib's allocation callbacks to the engine's default allocator.
 */
#include "engine2/memory/zlibAlloc.h"
#include "engine2/memory/memAlloc.h"

#include <cstddef>

voidpf zlib_engine_alloc(voidpf, uInt items, uInt size)
{
  // Widened before multiplying, because the product of two 32-bit counts could wrap.
  return default_allocator->alloc((size_t)items * size);
}

void zlib_engine_free(voidpf, voidpf address)
{
  default_allocator->free(address);
}
