// zlib allocation hooks that take a z_stream's memory from default_allocator. Set them on every z_stream
// the engine creates, before its init call.
#pragma once

#include <zlib.h>

// zalloc: items * size bytes from default_allocator (fatal when memory runs out).
voidpf zlib_engine_alloc(voidpf opaque, uInt items, uInt size);
// zfree: releases through default_allocator.
void zlib_engine_free(voidpf opaque, voidpf address);

// Sets zalloc, zfree and opaque of a stream to the hooks above.
inline void zlib_use_engine_allocator(z_stream &zs)
{
  zs.zalloc = zlib_engine_alloc;
  zs.zfree = zlib_engine_free;
  zs.opaque = Z_NULL;
}
