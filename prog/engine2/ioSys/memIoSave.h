// MemorySaveCB: an output stream into a chain of memory chunks that never moves written data.
//
// The chain is part of the interface: readers walk it from getMem() and take each chunk's `used`
// bytes, in order, up to the first chunk with used 0.
//
//   MemorySaveCB out(0x4000);
//   out.write(buf, n);
//   for (const MemorySaveCB::Chunk *c = out.getMem(); c && c->used; c = c->next)
//     consume(c->data(), c->used);
//
// Never throws: a write past the maximum position (0x7FFFFFFF) is cut short; allocation failure is the
// allocator's fatal error.
#pragma once

#include "engine2/ioSys/baseIo.h"

class IMemAlloc;

class MemorySaveCB : public IBaseSave
{
public:
  // One allocation: this header (aligned so that the data stays 16-byte aligned) followed by
  // `capacity` data bytes. Chunks follow each other without gaps: offset = previous offset + capacity.
  struct alignas(16) Chunk
  {
    Chunk *next;  // following chunk or null
    int capacity; // data bytes: the allocator's usable size minus the header
    int offset;   // stream position of the first data byte
    int used;     // highest byte count written into this chunk

    unsigned char *data() { return reinterpret_cast<unsigned char *>(this + 1); }
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(this + 1); }
  };

  // Bytes a chunk grows by at least, and at most, when the chain grows.
  static constexpr int GROW_STEP = 0x4000;
  static constexpr int MAX_CHUNK = 0x800000;

  // Allocates a first chunk of init_size data bytes (GROW_STEP when init_size is not above 0) from the
  // allocator, the aux allocator by default. The chain is freed through the same allocator.
  explicit MemorySaveCB(int init_size = GROW_STEP, IMemAlloc *allocator = nullptr);
  ~MemorySaveCB() override;
  MemorySaveCB(const MemorySaveCB &) = delete;
  MemorySaveCB &operator=(const MemorySaveCB &) = delete;

  void write(const void *ptr, int size) override;
  // The count actually stored: less than size when the write reached the maximum position.
  int writeSome(const void *ptr, int size) override;
  int tell() override { return pos; }
  // A target below the minimum position becomes the minimum; the chain grows to reach the target.
  // Bytes skipped past the written data read as zero.
  void seekTo(int pos) override;
  void seekFromEnd(int delta) override;
  const char *targetName() override { return "(mem)"; }
  void flush() override {}

  // First chunk of the chain (null after the stream released it).
  const Chunk *getMem() const { return mem; }
  // Bytes of written data: the used counts of the leading chunks up to the first with used 0.
  int getSize() const;
  // Total data capacity of the chain.
  int getCapacity() const { return totalCap; }

private:
  void grow(int need);
  Chunk *newChunk(int size, int offset);

  IMemAlloc *alloc;
  Chunk *mem = nullptr;
  Chunk *cur = nullptr;
  int minPos = 0;
  int maxPos = 0x7FFFFFFF;
  int pos = 0;
  int totalCap = 0;
  int growStep = GROW_STEP;
  int maxChunk = MAX_CHUNK;
  bool owner = true;
};
