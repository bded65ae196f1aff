// Tab: a dynamic array of trivially copyable elements that remembers the IMemAlloc it allocates from and
// frees through it. Counts are 32-bit ints.
#pragma once

#include "engine2/memory/memAlloc.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

// View of an array: storage and element count.
template <class T> struct GenSlice
{
  T *data = nullptr;
  int num = 0;
};

// Common insertion routine of Tab, DynTab and String: makes room for n elements at position `at`
// (clamped to num) in storage `data` of `total` elements, num in use, taken from allocator `a`. When the
// storage must grow, the new capacity is the smallest multiple of `step` holding num + n; elements are
// moved bytewise. n elements are copied from src when it is given, else left unset. num and total are
// updated; *out_at (when given) receives the position used. Returns the (possibly new) storage.
void *tab_insert_items(void *data, int &total, int &num, IMemAlloc *a, int at, int n, size_t elem_size,
                       const void *src, int step, int *out_at);

// A step for tab_insert_items with which a full storage of `total` elements grows to about one and a half
// times that, by `least` elements at least, its capacity staying a multiple of `least`: n appends then
// copy each element a few times in all, where a fixed step copies the whole storage every `least`
// appends. It is the new capacity itself (the smallest multiple of it that holds one more element).
int tab_growth_step(int total, int least);

// Reallocates the storage to exactly `new_total` elements (new_total >= num). Returns the new storage.
void *tab_set_capacity(void *data, int &total, int num, IMemAlloc *a, int new_total, size_t elem_size);

// Reports a failed container check `expr` (from the Tab or, with dyn_tab, the DynTab source position).
void tab_assert_failed(const char *expr, const char *func, int line, bool dyn_tab = false);

namespace tab_detail
{
// What Tab and DynTab share: the slice, the allocator its storage comes from, the capacity, and the
// read accessors. Copying, growth and release belong to the containers.
template <class T> class OwnedSlice : public GenSlice<T>
{
public:
  using GenSlice<T>::data;
  using GenSlice<T>::num;

  int size() const { return num; }
  bool empty() const { return num == 0; }
  int capacity() const { return total; }
  IMemAlloc *getAllocator() const { return allocator; }
  T *begin() { return data; }
  T *end() { return data + num; }
  const T *begin() const { return data; }
  const T *end() const { return data + num; }
  T &operator[](int i) { return data[i]; }
  const T &operator[](int i) const { return data[i]; }
  T &back() { return data[num - 1]; }

protected:
  explicit OwnedSlice(IMemAlloc *a) : allocator(a) {}
  OwnedSlice(OwnedSlice &&o) noexcept : GenSlice<T>(o), allocator(o.allocator), total(o.total)
  {
    o.data = nullptr;
    o.num = o.total = 0;
  }
  // Takes the other's storage and allocator; the caller has released its own storage first.
  void takeFrom(OwnedSlice &o) noexcept
  {
    data = o.data, num = o.num, total = o.total, allocator = o.allocator;
    o.data = nullptr;
    o.num = o.total = 0;
  }

  IMemAlloc *allocator;
  int total = 0;
};
} // namespace tab_detail

template <class T> class Tab : public tab_detail::OwnedSlice<T>
{
  static_assert(std::is_trivially_copyable_v<T>, "Tab holds trivially copyable elements; use DynTab");
  using Base = tab_detail::OwnedSlice<T>;

public:
  using GenSlice<T>::data;
  using GenSlice<T>::num;

  explicit Tab(IMemAlloc *a = main_allocator) : Base(a) {}
  Tab(const Tab &o) : Base(o.allocator) { copyFrom(o); }
  Tab(Tab &&o) noexcept : Base(std::move(o)) {}
  ~Tab() { clearAndShrink(); }

  // Copies the elements; the allocator of this tab stays.
  Tab &operator=(const Tab &o)
  {
    if (this != &o)
    {
      num = 0;
      copyFrom(o);
    }
    return *this;
  }
  // Takes the other tab's storage and allocator.
  Tab &operator=(Tab &&o) noexcept
  {
    if (this != &o)
    {
      clearAndShrink();
      this->takeFrom(o);
    }
    return *this;
  }

  // Inserts n elements at `at` (clamped to the count), copied from src or left unset; the storage grows
  // to a multiple of `step` when needed (step <= 0 picks a step of about half the count, at least 8).
  // Returns the position used. src must not point into this tab's own storage: such an insert is
  // refused (reported as a failed check) and -1 is returned.
  int insert(int at, int n, const T *src = nullptr, int step = 0)
  {
    if (!checkForeign(src, n)) return -1;
    int used = at;
    data = (T *)tab_insert_items(data, total, num, allocator, at, n, sizeof(T), src, pickStep(step), &used);
    return used;
  }
  // Appends n elements (see insert); returns the index of the first one.
  int append(int n, const T *src = nullptr, int step = 0) { return insert(num, n, src, step); }
  // Appends one element; returns its index.
  int push_back(const T &v)
  {
    T copy = v; // v may live inside this tab's storage
    return append(1, &copy);
  }
  // Removes n elements at `at`; the tail moves down.
  void erase(int at, int n = 1)
  {
    if (at < 0 || n <= 0 || at >= num) return;
    if (n > num - at) n = num - at;
    memmove((void *)(data + at), (const void *)(data + at + n), sizeof(T) * (num - at - n));
    num -= n;
  }
  // Sets the count; growing reallocates to exactly n elements (new elements are unset).
  void resize(int n)
  {
    if (n < 0) n = 0;
    if (n > total) data = (T *)tab_set_capacity(data, total, num, allocator, n, sizeof(T));
    num = n;
  }
  // Makes room for n more elements: reallocates to exactly num + n when the capacity is smaller.
  void reserve(int n)
  {
    if (n > 0 && total - num < n)
      data = (T *)tab_set_capacity(data, total, num, allocator, num + n, sizeof(T));
  }
  // Count 0, storage kept.
  void clear() { num = 0; }
  // Frees the storage through this tab's allocator; data, count and capacity become 0.
  void clearAndShrink()
  {
    if (data) allocator->free(data);
    data = nullptr;
    num = total = 0;
  }
  // Reallocates the storage to exactly the count (frees it when the count is 0).
  void shrink_to_fit()
  {
    if (num == 0)
      clearAndShrink();
    else if (total > num)
      data = (T *)tab_set_capacity(data, total, num, allocator, num, sizeof(T));
  }

protected:
  using Base::allocator;
  using Base::total;

  int pickStep(int step) const
  {
    if (step > 0) return step;
    return num / 2 > 8 ? num / 2 : 8;
  }
  bool checkForeign(const T *p, int n) const
  {
    if (p && n > 0 && data && !((p >= data + num) || (p + n <= data)))
    {
      tab_assert_failed("(p >= GenSlice<T>::data+GenSlice<T>::num) || (p+n <= GenSlice<T>::data)",
                        "Tab::insert", __LINE__);
      return false;
    }
    return true;
  }
  void copyFrom(const Tab &o)
  {
    if (o.num > total)
    {
      clearAndShrink();
      data = (T *)tab_set_capacity(nullptr, total, 0, allocator, o.num, sizeof(T));
    }
    if (o.num) memcpy((void *)data, (const void *)o.data, sizeof(T) * o.num);
    num = o.num;
  }
};
