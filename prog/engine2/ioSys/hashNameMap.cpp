#include "engine2/ioSys/hashNameMap.h"

#include "engine2/kernel/debug.h"

#include <cstring>

template <int STEP>
HashNameMapT<STEP>::HashNameMapT(IMemAlloc *table_alloc, IMemAlloc *name_alloc, int bucket_count)
    : buckets(table_alloc), nameAlloc(name_alloc)
{
  setBucketCount(bucket_count);
}

template <int STEP> HashNameMapT<STEP>::~HashNameMapT()
{
  clear();
}

template <int STEP> unsigned HashNameMapT<STEP>::hash(const char *name, int len)
{
  unsigned h = 5381;
  for (int i = 0; i < len; i++) h = h * 33 + (unsigned char)name[i];
  return h;
}

namespace
{
// The first slot of a hash in a table of `mask` + 1 slots: djb2 spreads short names poorly over the low
// bits, so they are mixed first.
inline size_t first_slot(unsigned h, size_t mask)
{
  return size_t((h * 2654435761u) ^ (h >> 15)) & mask;
}
} // namespace

template <int STEP> bool HashNameMapT<STEP>::nameEquals(int id, const char *name, int len) const
{
  const char *stored = getName(id);
  // strnlen stops at the stored name's terminator, so a shorter stored name is never read past its end.
  return stored && strnlen(stored, size_t(len) + 1) == size_t(len) && memcmp(stored, name, len) == 0;
}

template <int STEP> int HashNameMapT<STEP>::lookup(const char *name, int len, unsigned &bucket) const
{
  const unsigned h = hash(name, len);
  bucket = h % (unsigned)buckets.size();
  if (!byHash.empty())
  {
    const size_t mask = byHash.size() - 1;
    for (size_t i = first_slot(h, mask); byHash[i] >= 0; i = (i + 1) & mask)
      if (nameEquals(byHash[i], name, len)) return byHash[i];
    return -1;
  }
  const Bucket &b = buckets[bucket];
  for (int i = 0; i < b.num; i++)
    if (nameEquals(i * buckets.size() + (int)bucket, name, len)) return i * buckets.size() + (int)bucket;
  return -1;
}

template <int STEP> void HashNameMapT<STEP>::indexId(int id)
{
  // A name is found by its text up to the terminator. A name read with a zero byte inside is found by
  // that shorter text only when it hashes to the bucket the name lies in, as a bucket scan would find
  // it; otherwise it stays out of the index.
  const char *stored = getName(id);
  const unsigned h = hash(stored, int(strlen(stored)));
  if (h % (unsigned)buckets.size() != unsigned(id) % (unsigned)buckets.size()) return;
  const size_t mask = byHash.size() - 1;
  size_t i = first_slot(h, mask);
  while (byHash[i] >= 0) i = (i + 1) & mask;
  byHash[i] = id;
}

template <int STEP> void HashNameMapT<STEP>::rebuildIndex()
{
  size_t slots = 16;
  while (slots < size_t(num) * 4) slots *= 2;
  byHash.assign(slots, -1);
  // Bucket by bucket in name order: among names of one text the first added is met first, as in a scan.
  for (int bucket = 0; bucket < buckets.size(); bucket++)
    for (int i = 0; i < buckets[bucket].num; i++) indexId(i * buckets.size() + bucket);
}

template <int STEP> int HashNameMapT<STEP>::getNameId(const char *name, int len) const
{
  if (!name || buckets.size() == 0) return -1;
  unsigned bucket;
  return lookup(name, len < 0 ? (int)strlen(name) : len, bucket);
}

template <int STEP>
int HashNameMapT<STEP>::addToBucket(unsigned bucket, const char *name, int len, int id_limit)
{
  Bucket &b = buckets[bucket];
  // The id is computed in 64 bits: a bucket can never make it wrap into a small or negative id.
  int64_t id = int64_t(b.num) * buckets.size() + bucket;
  if (id >= id_limit) return ID_LIMIT_REACHED;
  char *copy = (char *)nameAlloc->allocOrNull(size_t(len) + 1);
  if (!copy) return -1;
  memcpy(copy, name, len);
  copy[len] = '\0';
  const char *p = copy;
  b.names =
      (const char **)tab_insert_items(b.names, b.total, b.num, buckets.getAllocator(), b.num, 1,
                                      sizeof(const char *), &p, tab_growth_step(b.total, STEP), nullptr);
  num++;
  // The index is made once the buckets grow long and kept at most half full.
  if (byHash.empty() ? num > NAMES_PER_BUCKET * buckets.size() : size_t(num) * 2 > byHash.size())
    rebuildIndex();
  else if (!byHash.empty())
    indexId(int(id));
  return int(id);
}

template <int STEP> int HashNameMapT<STEP>::addNameId(const char *name, int len, int id_limit)
{
  if (!name || buckets.size() == 0) return -1;
  if (len < 0) len = (int)strlen(name);
  unsigned bucket;
  int id = lookup(name, len, bucket);
  if (id >= 0) return id;
  return addToBucket(bucket, name, len, id_limit);
}

template <int STEP> const char *HashNameMapT<STEP>::getName(int id) const
{
  if (id < 0 || buckets.size() == 0) return nullptr;
  int bucket = id % buckets.size(), index = id / buckets.size();
  const Bucket &b = buckets[bucket];
  return index < b.num ? b.names[index] : nullptr;
}

template <int STEP> bool HashNameMapT<STEP>::isEmpty() const
{
  G_ASSERT(num >= 0);
  return num <= 0;
}

template <int STEP> void HashNameMapT<STEP>::clear()
{
  for (Bucket &b : buckets)
  {
    num -= b.num;
    if (b.names) buckets.getAllocator()->free(b.names);
    b = Bucket{nullptr, 0, 0};
  }
  G_ASSERT(0 == num);
  num = 0;
  byHash.clear();
  byHash.shrink_to_fit();
}

template <int STEP> void HashNameMapT<STEP>::setBucketCount(int count)
{
  clear();
  buckets.clearAndShrink();
  if (count < 1) count = 1;
  buckets.resize(count);
  for (Bucket &b : buckets) b = Bucket{nullptr, 0, 0};
}

template <int STEP>
int HashNameMapT<STEP>::appendToBucket(int bucket, const char *name, int len, int id_limit)
{
  if (!name || bucket < 0 || bucket >= buckets.size()) return -1;
  return addToBucket((unsigned)bucket, name, len < 0 ? (int)strlen(name) : len, id_limit);
}

template <int STEP> void HashNameMapT<STEP>::shrinkToFit()
{
  buckets.shrink_to_fit();
  IMemAlloc *a = buckets.getAllocator();
  for (Bucket &b : buckets)
  {
    if (b.num == 0)
    {
      if (b.names) a->free(b.names);
      b = Bucket{nullptr, 0, 0};
    }
    else if (b.total > b.num)
      b.names = (const char **)tab_set_capacity(b.names, b.total, b.num, a, b.num, sizeof(const char *));
  }
}

template class HashNameMapT<8>;
