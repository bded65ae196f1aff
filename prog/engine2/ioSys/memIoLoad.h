// Input streams over memory: MemGeneralLoadCB owns a copy of its bytes; InPlaceMemLoadCB reads the
// caller's bytes in place.
//
//   InPlaceMemLoadCB in(data, size);     // data must outlive the stream
//   in.read(&header, sizeof(header));    // throws "read error" past the end
#pragma once

#include "engine2/ioSys/baseIo.h"

class IMemAlloc;

class MemGeneralLoadCB : public IBaseLoad
{
public:
  // An empty stream; when size > 0 the bytes are copied into a buffer of the memio allocator.
  MemGeneralLoadCB(const void *data = nullptr, int size = 0);
  ~MemGeneralLoadCB() override;
  MemGeneralLoadCB(const MemGeneralLoadCB &) = delete;
  MemGeneralLoadCB &operator=(const MemGeneralLoadCB &) = delete;

  void read(void *ptr, int size) override;
  int readSome(void *ptr, int size) override;
  // The position; throws "invalid curptr" (position 0) when it lies outside the data.
  int tell() override;
  // Targets outside [0, size] throw "seek ofs out of range"; the position is then unchanged.
  void seekTo(int pos) override;
  void seekBy(int delta) override;
  const char *targetName() override { return "(mem)"; }

  // Owning streams only: replaces the buffer by one of new_size bytes keeping min(old, new) bytes of
  // content (bytes past the old size are zero); the position is clamped to the new size. 0 clears.
  void resize(int new_size);
  // Owning streams only: frees the buffer; the stream becomes empty at position 0.
  void clear();

  const unsigned char *data() const { return dataptr; }
  int size() const { return datasize; }

protected:
  unsigned char *dataptr = nullptr;
  int datasize = 0;
  int curptr = 0;
};

class InPlaceMemLoadCB : public MemGeneralLoadCB
{
public:
  // Reads the caller's bytes, which must outlive the stream; they are never freed or changed.
  InPlaceMemLoadCB(const void *data, int size);
  ~InPlaceMemLoadCB() override;
};
