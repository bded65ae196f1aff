#include "engine2/ioSys/memIoLoad.h"

#include "engine2/ioSys/internal/ioThrow.h"
#include "engine2/kernel/debug.h"
#include "engine2/memory/memAlloc.h"

#include <stdint.h>
#include <string.h>

// clang-format off
#define CHECK_DATA_INVARIANT() G_ASSERT((dataptr&&datasize)||(!dataptr&&!datasize))
// clang-format on

MemGeneralLoadCB::MemGeneralLoadCB(const void *data, int size)
{
  if (size > 0)
  {
    resize(size);
    if (data) memcpy(dataptr, data, size);
  }
}

MemGeneralLoadCB::~MemGeneralLoadCB()
{
  if (dataptr) memio_allocator->free(dataptr);
  dataptr = nullptr;
  datasize = 0;
}

void MemGeneralLoadCB::resize(int new_size)
{
  CHECK_DATA_INVARIANT();
  if (new_size <= 0)
  {
    clear();
    return;
  }
  unsigned char *p = static_cast<unsigned char *>(memio_allocator->alloc(new_size));
  int keep = datasize < new_size ? datasize : new_size;
  if (keep) memcpy(p, dataptr, keep);
  // Bytes past the old content are zeroed, so they never expose old heap contents to a reader.
  if (new_size > keep) memset(p + keep, 0, new_size - keep);
  if (curptr > new_size) curptr = new_size;
  if (dataptr) memio_allocator->free(dataptr);
  dataptr = p;
  datasize = new_size;
}

void MemGeneralLoadCB::clear()
{
  CHECK_DATA_INVARIANT();
  if (dataptr && datasize) memio_allocator->free(dataptr);
  dataptr = nullptr;
  datasize = 0;
  curptr = 0;
}

void MemGeneralLoadCB::read(void *ptr, int size)
{
  if (size <= 0 || !ptr) return;
  if ((int64_t)curptr + size > datasize) VN_THROW_LOAD("read error", tell());
  memcpy(ptr, dataptr + curptr, size);
  curptr += size;
}

int MemGeneralLoadCB::readSome(void *ptr, int size)
{
  if (size <= 0 || !ptr || curptr >= datasize) return 0;
  int n = datasize - curptr < size ? datasize - curptr : size;
  memcpy(ptr, dataptr + curptr, n);
  curptr += n;
  return n;
}

int MemGeneralLoadCB::tell()
{
  if (curptr < 0 || curptr > datasize) VN_THROW_LOAD("invalid curptr", 0);
  return curptr;
}

void MemGeneralLoadCB::seekTo(int pos)
{
  if (pos < 0 || pos > datasize) VN_THROW_LOAD("seek ofs out of range", tell());
  curptr = pos;
}

void MemGeneralLoadCB::seekBy(int delta)
{
  int64_t target = (int64_t)curptr + delta;
  if (target < 0 || target > datasize) VN_THROW_LOAD("seek ofs out of range", tell());
  curptr = (int)target;
}

InPlaceMemLoadCB::InPlaceMemLoadCB(const void *data, int size)
{
  // The caller's bytes are read in place; an empty range keeps the stream empty.
  if (data && size > 0)
  {
    dataptr = static_cast<unsigned char *>(const_cast<void *>(data));
    datasize = size;
  }
}

InPlaceMemLoadCB::~InPlaceMemLoadCB()
{
  // The bytes belong to the caller: forget them before the base destructor would free them.
  dataptr = nullptr;
  datasize = 0;
}
