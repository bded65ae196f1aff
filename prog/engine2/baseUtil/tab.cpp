/*
 * Manages raw array storage for the typed containers, moving elements as bytes without running
 * constructors. Callers pass their capacity and count by reference and must store back the
 * returned pointer, since the block may have moved. Insertion reallocates when capacity runs out,
 * to a multiple of a step that tab_growth_step can supply.
 */
#include "engine2/baseUtil/tab.h"

#include "engine2/kernel/fatalSeam.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

void tab_assert_failed(const char *expr, const char *func, int line, bool dyn_tab)
{
  // The containers' checks still refuse the operation; only the report goes in an engine without
  // assertions.
#ifndef VN_NO_ASSERT
  engine_report_assert(
      false, dyn_tab ? "prog\\talunInclude\\generic/tal_dynTab" : "prog\\talunInclude\\generic/tal_tab", line,
      func, expr);
#else
  (void)expr, (void)func, (void)line, (void)dyn_tab;
#endif
}

namespace
{
// A capacity that cannot be represented cannot be continued from: the containers would write past
// their storage.
[[noreturn]] void capacity_overflow(int line)
{
  tab_assert_failed("total >= GenSlice<T>::num", "tab_insert_items", line);
  abort();
}
} // namespace

void *tab_insert_items(void *data, int &total, int &num, IMemAlloc *a, int at, int n, size_t elem_size,
                       const void *src, int step, int *out_at)
{
  if (n <= 0)
  {
    if (out_at) *out_at = at;
    return data;
  }
  if (step < 1) step = 1;
  if (at > num) at = num;
  if (at < 0) at = 0;
  char *d = (char *)data;
  int64_t need = (int64_t)num + n;
  if (need > total)
  {
    // Rounds up in 64 bits, so the sum cannot wrap before the range check: need 9 with step 8
    // gives 16.
    int64_t new_total = (need + step - 1) / step * step;
    if (new_total > INT_MAX) capacity_overflow(__LINE__);
    char *nd = (char *)a->alloc(elem_size * (size_t)new_total);
    if (at) memcpy(nd, d, elem_size * at);
    if (src) memcpy(nd + elem_size * at, src, elem_size * n);
    if (num > at) memcpy(nd + elem_size * (at + n), d + elem_size * at, elem_size * (num - at));
    // Freed only now, because head and tail were copied out of the old block.
    if (d) a->free(d);
    d = nd;
    total = (int)new_total;
  }
  else
  {
    // The tail moves first, or src would overwrite it; the ranges may overlap, hence memmove.
    memmove(d + elem_size * (at + n), d + elem_size * at, elem_size * (num - at));
    if (src) memcpy(d + elem_size * at, src, elem_size * n);
  }
  num += n;
  if (out_at) *out_at = at;
  return d;
}

int tab_growth_step(int total, int least)
{
  if (least < 1) least = 1;
  // Total 100 with least 8 gives 157 / 8 * 8 = 152.
  const int64_t grown = (int64_t(total) + total / 2 + least - 1) / least * least;
  if (grown <= least) return least;
  return grown > INT_MAX ? INT_MAX / least * least : int(grown);
}

void *tab_set_capacity(void *data, int &total, int num, IMemAlloc *a, int new_total, size_t elem_size)
{
  if (new_total < num)
  {
    tab_assert_failed("total >= GenSlice<T>::num", "tab_set_capacity", __LINE__);
    return data;
  }
  data = a->realloc(data, elem_size * (size_t)new_total);
  // A null block is recorded as capacity 0.
  total = data ? new_total : 0;
  return data;
}
