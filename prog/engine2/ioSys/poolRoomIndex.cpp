// PoolRoomIndex: a max-tree over the free room of the string pool's chunks.
#include "engine2/ioSys/poolRoomIndex.h"

#include <cstddef>

void PoolRoomIndex::clear()
{
  tree.clear();
  leaves = count = 0;
}

void PoolRoomIndex::push(int32_t room)
{
  if (count == leaves)
  {
    // Twice the leaves: the entries so far are laid out again (rare, and in proportion to their count).
    const int grown = leaves ? leaves * 2 : 8;
    std::vector<int32_t> t(size_t(grown) * 2, -1);
    for (int i = 0; i < count; i++) t[size_t(grown + i)] = tree[size_t(leaves + i)];
    for (int n = grown - 1; n >= 1; n--) t[n] = t[2 * n] > t[2 * n + 1] ? t[2 * n] : t[2 * n + 1];
    tree.swap(t);
    leaves = grown;
  }
  set(count++, room);
}

void PoolRoomIndex::set(int i, int32_t room)
{
  if (i < 0 || i >= count) return;
  int n = leaves + i;
  tree[size_t(n)] = room;
  for (n /= 2; n >= 1; n /= 2)
  {
    const int32_t m = tree[2 * n] > tree[2 * n + 1] ? tree[2 * n] : tree[2 * n + 1];
    if (tree[size_t(n)] == m) break;
    tree[size_t(n)] = m;
  }
}

int PoolRoomIndex::firstAtLeast(int32_t need, int from) const
{
  if (from < 0) from = 0;
  if (from >= count) return -1;
  return firstAtLeast(1, 0, leaves - 1, from, need);
}

int PoolRoomIndex::firstAtLeast(int node, int lo, int hi, int from, int32_t need) const
{
  // A subtree that ends before `from`, or whose largest room is too small, holds no answer.
  if (hi < from || tree[size_t(node)] < need) return -1;
  if (lo == hi) return lo;
  const int mid = lo + (hi - lo) / 2;
  const int left = firstAtLeast(2 * node, lo, mid, from, need);
  return left >= 0 ? left : firstAtLeast(2 * node + 1, mid + 1, hi, from, need);
}
