// DynTab: a dynamic array of elements with constructors and destructors (for example String). Like Tab
// it remembers its IMemAlloc and frees through it; elements are constructed when added and destroyed
// when removed. Appending grows the storage in steps of 8 elements, asking the allocator first whether
// the block can grow where it is.
#pragma once

#include "engine2/baseUtil/tab.h"

#include <cstdint>
#include <new>
#include <utility>

template <class T> class DynTab : public tab_detail::OwnedSlice<T>
{
  using Base = tab_detail::OwnedSlice<T>;

public:
  using GenSlice<T>::data;
  using GenSlice<T>::num;
  static constexpr int STEP = 8;

  explicit DynTab(IMemAlloc *a = main_allocator) : Base(a) {}
  DynTab(const DynTab &o) : Base(o.allocator) { copyFrom(o); }
  DynTab(DynTab &&o) noexcept : Base(std::move(o)) {}
  ~DynTab() { clearAndShrink(); }

  // Destroys the old elements; keeps the storage when the counts are equal, else frees it and takes
  // exactly the new count from this tab's allocator; then copy-constructs every element.
  DynTab &operator=(const DynTab &o)
  {
    if (this == &o) return *this;
    if (num == o.num)
    {
      destroyRange(0, num);
      num = 0;
    }
    else
      clearAndShrink();
    copyFrom(o);
    return *this;
  }
  DynTab &operator=(DynTab &&o) noexcept
  {
    if (this != &o)
    {
      clearAndShrink();
      this->takeFrom(o);
    }
    return *this;
  }

  // Appends a copy (or the moved value); returns its index.
  int push_back(const T &v) { return emplace_back(v); }
  int push_back(T &&v) { return emplace_back(std::move(v)); }
  template <class... A> int emplace_back(A &&...args)
  {
    if (num == total)
    {
      // Build first: an argument may refer to an element that the growth moves.
      T tmp(std::forward<A>(args)...);
      grow(num + 1);
      new (data + num) T(std::move(tmp));
    }
    else
      new (data + num) T(std::forward<A>(args)...);
    return num++;
  }
  // Removes n elements at `at`, destroying them; the tail moves down.
  void erase(int at, int n = 1)
  {
    if (at < 0 || n <= 0 || at >= num) return;
    if (n > num - at) n = num - at;
    for (int i = at; i + n < num; i++) data[i] = std::move(data[i + n]);
    destroyRange(num - n, num);
    num -= n;
  }
  // Sets the count: new elements are default-constructed, removed ones destroyed.
  void resize(int n)
  {
    if (n < 0) n = 0;
    if (n > total) relocate(n);
    for (; num < n; num++) new (data + num) T();
    destroyRange(n, num);
    num = n;
  }
  // Destroys every element; the storage stays.
  void clear()
  {
    destroyRange(0, num);
    num = 0;
  }
  // Destroys every element and frees the storage through this tab's allocator.
  void clearAndShrink()
  {
    clear();
    if (data) allocator->free(data);
    data = nullptr;
    total = 0;
  }

protected:
  using Base::allocator;
  using Base::total;

  void destroyRange(int from, int to)
  {
    for (int i = from; i < to; i++) data[i].~T();
  }
  // Capacity for `need` elements: max(need, total + STEP) in place when the allocator can expand the
  // block, else a new block of `need` rounded up to a multiple of STEP.
  void grow(int need)
  {
    int in_place = need > total + STEP ? need : total + STEP;
    if (data && allocator->expand(data, sizeof(T) * (size_t)in_place))
    {
      total = in_place;
      return;
    }
    relocate((int)(((int64_t)need + STEP - 1) / STEP * STEP));
  }
  void relocate(int new_total)
  {
    if (new_total < num)
    {
      tab_assert_failed("total >= GenSlice<T>::num", "DynTab::relocate", __LINE__, true);
      return;
    }
    T *p = (T *)allocator->alloc(sizeof(T) * (size_t)new_total);
    for (int i = 0; i < num; i++)
    {
      new (p + i) T(std::move(data[i]));
      data[i].~T();
    }
    if (data) allocator->free(data);
    data = p;
    total = new_total;
  }
  void copyFrom(const DynTab &o)
  {
    if (o.num > total) relocate(o.num);
    for (int i = 0; i < o.num; i++, num++) new (data + i) T(o.data[i]);
  }
};
