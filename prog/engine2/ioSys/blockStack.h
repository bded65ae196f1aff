// The block stack of IBaseLoad / IBaseSave: a small array of trivially copyable entries from the main
// allocator, grown to the next multiple of 8 entries when full and freed by the destructor. Part of the
// layout of those classes (baseIo.h), not an interface of its own.
#pragma once

#include "engine2/memory/memAlloc.h"

#include <string.h>
#include <type_traits>

namespace io_internal
{
template <typename T> class BlockStack
{
  static_assert(std::is_trivially_copyable_v<T>);

public:
  BlockStack() = default;
  ~BlockStack() { main_allocator->free(items); }
  BlockStack(const BlockStack &) = delete;
  BlockStack &operator=(const BlockStack &) = delete;

  int size() const { return count; }
  bool empty() const { return count == 0; }
  T &back() { return items[count - 1]; }
  void pop() { count--; }
  void push(const T &v)
  {
    if (count == cap)
    {
      int newCap = (count + 8) & ~7;
      T *p = static_cast<T *>(main_allocator->alloc(sizeof(T) * newCap));
      if (count) memcpy(p, items, sizeof(T) * count);
      main_allocator->free(items);
      items = p;
      cap = newCap;
    }
    items[count++] = v;
  }

private:
  T *items = nullptr;
  int count = 0;
  int cap = 0;
};
} // namespace io_internal
