// PoolRoomIndex: the free room of each chunk of a string pool, kept in a max-tree, so that a first-fit
// allocation finds the first chunk with enough room in logarithmic time instead of trying every chunk
// from the first (which made storing n strings take time in proportion to n times the chunk count).
//
//   PoolRoomIndex rooms;
//   rooms.push(1023);                       // chunk 0 has 1023 free bytes
//   int i = rooms.firstAtLeast(100);        // 0
//   rooms.set(0, 50);                       // after an allocation
//   rooms.firstAtLeast(100) == -1;
#pragma once

#include <cstdint>
#include <vector>

class PoolRoomIndex
{
public:
  // Forgets every entry.
  void clear();
  // Appends an entry with the given room.
  void push(int32_t room);
  // Changes the room of entry i.
  void set(int i, int32_t room);
  // The first entry at or after `from` whose room is at least `need`; -1 when there is none.
  int firstAtLeast(int32_t need, int from = 0) const;
  int size() const { return count; }

private:
  // Leaves at [leaves, 2 * leaves); each inner node holds the larger room of its two children. Unused
  // leaves hold -1.
  std::vector<int32_t> tree;
  int leaves = 0;
  int count = 0;

  int firstAtLeast(int node, int lo, int hi, int from, int32_t need) const;
};
