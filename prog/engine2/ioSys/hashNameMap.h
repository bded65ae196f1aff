// HashNameMapT: a map of interned names with stable integer ids.
//
// Names are spread over a fixed number of buckets by the djb2 hash; a name's id is
//   (index within its bucket) * (bucket count) + (bucket number)
// and never changes until the map is cleared or a stored map is read into it. Single names are never
// removed. The bucket arrays come from the map's table allocator; each name is copied, with its
// terminator, into the name allocator given at construction.
//
//   HashNameMap m(main_allocator, string_allocator, 256);
//   int id = m.addNameId("width");   // "width" is now interned
//   m.getNameId("width") == id;  m.getName(id) -> "width"
#pragma once

#include "engine2/baseUtil/tab.h"
#include "engine2/ioSys/dObject.h"

#include <climits>
#include <vector>

template <int STEP> class HashNameMapT : public DObject
{
public:
  // Answer of the adding operations when the new id would reach the caller's id limit.
  static constexpr int ID_LIMIT_REACHED = -2;

  // table_alloc holds the bucket arrays, name_alloc the copied names (alignment 1).
  HashNameMapT(IMemAlloc *table_alloc, IMemAlloc *name_alloc, int bucket_count);
  ~HashNameMapT() override;

  const char *getClassName() override { return "HashNameMapT"; }

  // djb2 over the bytes of a name: h = 5381, h = h * 33 + byte (32-bit wrap-around).
  static unsigned hash(const char *name, int len);

  // Id of a name (len < 0: zero-terminated); -1 for a null name or a name not in the map.
  int getNameId(const char *name, int len = -1) const;
  // Id of a name, which is added when new. -1 for a null name or when the copy cannot be allocated;
  // ID_LIMIT_REACHED (name not added) when a new name would get an id >= id_limit.
  int addNameId(const char *name, int len = -1, int id_limit = INT_MAX);
  // Text of an id; null for a negative id or an id that names nothing.
  const char *getName(int id) const;

  int nameCount() const { return num; }
  int bucketCount() const { return buckets.size(); }
  // True when the map holds no names.
  bool isEmpty() const;
  // Removes every name: each bucket emptied and its array freed. The name copies are not freed (the
  // name allocator of a DataBlock map is a pool released as a whole).
  void clear();

  // Bucket-level access for readers of stored maps.
  // Empties the map and sets the number of buckets (at least 1).
  void setBucketCount(int count);
  // Appends a name to a bucket without looking it up (a stored map keeps its arrangement). Answers the
  // new id, -1 when the copy cannot be allocated or the bucket does not exist, or ID_LIMIT_REACHED.
  int appendToBucket(int bucket, const char *name, int len, int id_limit = INT_MAX);
  // Reallocates the bucket table and every bucket array to exactly their sizes (empty ones freed).
  void shrinkToFit();

protected:
  struct Bucket
  {
    const char **names;
    int num;
    int total;
  };

  Tab<Bucket> buckets;
  IMemAlloc *nameAlloc;
  int num = 0;
  // Ids by hash (open addressing, -1 for a free slot), kept once the map holds more names than
  // NAMES_PER_BUCKET per bucket: the bucket count is fixed, so a map of many names would otherwise
  // compare a look-up with a whole bucket's worth of them. Written only when names are added.
  std::vector<int> byHash;

  static constexpr int NAMES_PER_BUCKET = 4;

  int lookup(const char *name, int len, unsigned &bucket) const;
  int addToBucket(unsigned bucket, const char *name, int len, int id_limit);
  bool nameEquals(int id, const char *name, int len) const;
  // Enters an id into byHash (which has a free slot).
  void indexId(int id);
  // Builds byHash for the names so far, with room for twice as many.
  void rebuildIndex();
};

extern template class HashNameMapT<8>;

// The name map of the engine: adds reading a stored map (binary BLK), which goes through the bucket
// operations of HashNameMapT.
class HashNameMap : public HashNameMapT<8>
{
public:
  using HashNameMapT<8>::HashNameMapT;
};
