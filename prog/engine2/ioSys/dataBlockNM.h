// DataBlockNM: the name map and string pool that all blocks of one DataBlock tree share.
//
// Names (interned with ids, see HashNameMapT) and string values both live in a pool of chunks. A string
// value is addressed by a 32-bit reference: 0 is the empty string; any other value is
// (chunk number << 14) | offset, the chunk number counting along the chain from 1. References survive
// DataBlock::compact; text pointers handed out earlier do not.
//
// As an IMemAlloc the map hands out pool bytes (alignment 1) for the names it interns; the other
// allocator operations are not available.
#pragma once

#include "engine2/ioSys/hashNameMap.h"
#include "engine2/ioSys/poolRoomIndex.h"
#include "engine2/memory/memAlloc.h"

#include <cstdint>
#include <vector>

class DataBlockNM final : public HashNameMap, public IMemAlloc
{
public:
  // Names and string values must stay below this id (24-bit signed field of a block).
  static constexpr int MAX_NAME_ID = 0x7FFFFF;
  // Data bytes of the first chunk of a new pool.
  static constexpr int FIRST_CHUNK_SIZE = 1024;
  // Offsets within a chunk stay below this (14 bits of a reference).
  static constexpr int CHUNK_OFFSET_LIMIT = 0x4000;

  // Header of a pool chunk; `cap` data bytes follow it. After every allocation the byte at `used`
  // holds the 0xFF end marker.
  struct PoolChunk
  {
    PoolChunk *next;
    uint32_t cap;
    uint32_t used;

    char *data() { return reinterpret_cast<char *>(this + 1); }
  };

  // A map of (64 << size_code) buckets whose chunks and tables come from back_alloc. With `with_pool`
  // a first chunk of FIRST_CHUNK_SIZE bytes is made; without it no name can be added.
  DataBlockNM(IMemAlloc *back_alloc, int size_code, bool with_pool);
  ~DataBlockNM() override;

  // Makes a map in memory taken from back_alloc; release() frees it there again.
  static DataBlockNM *create(IMemAlloc *back_alloc, int size_code, bool with_pool);
  // Destroys the map and frees its memory through its backing allocator.
  void release();

  // Stores a text as a string value; old_ref is the reference the value had. Equal or shorter texts
  // (and longer ones that fit the old slot's zero fill) are written in place and keep old_ref; the text
  // may point into the old slot itself. Null or empty texts give 0. 0 also when the pool cannot grow
  // (logged).
  uint32_t storeString(const char *text, uint32_t old_ref);
  // Text of a reference; never null ("" for 0 and for references whose chunk does not exist).
  const char *stringAt(uint32_t ref) const;
  // Copies a name into the pool as the tree's source file name; null clears it.
  void setSrcFileName(const char *name);
  const char *getSrcFileName() const { return srcFileName; }
  // Clears the names and the source file name and rebuilds an empty pool covering `bytes` data bytes
  // (chunks of at most 16384 bytes; at least one chunk, also for 0 bytes).
  void resetPool(int bytes);
  // True when the map has a string pool (the map of DataBlock::emptyBlock has none).
  bool hasPool() const { return strPool != nullptr; }
  IMemAlloc *getBackingAllocator() const { return backAlloc; }
  // Shrinks the bucket arrays and every chunk with more than 16 spare bytes to their contents, moving
  // the name pointers into a chunk that moved.
  void compact();

  // Number of pool chunks and the data capacity of chunk `chunk_no` (counted from 1; 0 when there is no
  // such chunk). Exposed for diagnostics and tests.
  int chunkCount() const;
  uint32_t chunkCapacity(int chunk_no) const;

  // Pool allocation of n bytes with alignment a (first fit along the chain). Null when a needed chunk
  // cannot be allocated (logged) or the map has no pool. *ref receives the string reference when given.
  void *poolAlloc(int n, int a, uint32_t *ref = nullptr);

  // IMemAlloc over the pool (used to copy interned names).
  void destroy() override {}
  bool isExhausted() override { return false; }
  size_t blockSize(void *) override { return 0; }
  void *alloc(size_t sz) override;
  void *allocOrNull(size_t sz) override;
  void *allocAligned(size_t sz, size_t alignment, void **raw) override;
  void shrink(void *p, size_t sz) override;
  bool expand(void *p, size_t sz) override;
  void *realloc(void *p, size_t sz) override;
  void free(void *) override {}

private:
  const char *srcFileName = nullptr;
  PoolChunk *strPool = nullptr;
  IMemAlloc *backAlloc;
  // The chunks of the chain by number (chunk n at n - 1), so that a reference reaches its chunk at once,
  // and the room each has left, so that first fit need not try every chunk.
  std::vector<PoolChunk *> chunks;
  PoolRoomIndex rooms;

  PoolChunk *newChunk(int cap);
  // Links a new chunk at the end of the chain; false for null.
  bool appendChunk(PoolChunk *c);
  // Chunk `chunk_no` (from 1); null when there is none.
  PoolChunk *chunkAt(uint32_t chunk_no) const;
  // The largest slot a chunk can still take, -1 when none.
  static int32_t chunkRoom(const PoolChunk *c);
  void freeChunks();
};

// Id of a name in a tree's map, added when new (the writing operations of DataBlock use it). Null name:
// -1. A map without pool (DataBlock::emptyBlock) and a name that would reach DataBlockNM::MAX_NAME_ID are
// assertion failures and give -1 without adding the name.
int addNameId(DataBlockNM *map, const char *name);
