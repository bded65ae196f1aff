// DataBlock::ParamsTab: the parameter records of a block, kept in the tree map's backing allocator.
#include "engine2/ioSys/dataBlock.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/kernel/debug.h"

#include <cstring>

namespace
{
constexpr DataBlock::Param placeholder()
{
  return DataBlock::Param{0xFFFFFFF0u, {0}};
}
} // namespace

int DataBlock::ParamsTab::appendOne(int step)
{
  if (step < 1) step = 1;
  if (count >= total)
  {
    IMemAlloc *a = nm->getBackingAllocator();
    const int want = count + 1 > total + step ? count + 1 : total + step;
    if (data && a->expand(data, size_t(want) * sizeof(Param)))
      total = want;
    else
    {
      const int new_total = (count + 1 + step - 1) / step * step;
      Param *p = static_cast<Param *>(a->alloc(size_t(new_total) * sizeof(Param)));
      if (count) memcpy(p, data, size_t(count) * sizeof(Param));
      if (data) a->free(data);
      data = p;
      total = new_total;
    }
    G_ASSERT(total >= count + 1);
  }
  data[count] = placeholder();
  return count++;
}

void DataBlock::ParamsTab::reserve(int n)
{
  if (n <= 0 || total >= count + n) return;
  data = static_cast<Param *>(nm->getBackingAllocator()->realloc(data, size_t(count + n) * sizeof(Param)));
  total = count + n;
}

void DataBlock::ParamsTab::setStrValue(int i, const char *text)
{
  if (i < 0 || i >= count) return;
  // Only a string record's value word is a pool reference that may be rewritten in place.
  const uint32_t old_ref = data[i].type() == TYPE_STRING ? data[i].value.u : 0;
  data[i].value.u = nm->storeString(text, old_ref);
}

void DataBlock::ParamsTab::insertPlaceholder(int at)
{
  const Param p = placeholder();
  data = static_cast<Param *>(
      tab_insert_items(data, total, count, nm->getBackingAllocator(), at, 1, sizeof(Param), &p, 8, nullptr));
}

void DataBlock::ParamsTab::remove(int at, int n)
{
  if (at < 0 || at >= count || n <= 0) return;
  if (n > count - at) n = count - at;
  memmove(data + at, data + at + n, size_t(count - at - n) * sizeof(Param));
  for (int i = count - n; i < count; i++) data[i] = placeholder();
  count -= n;
}

void DataBlock::ParamsTab::clearAndShrink()
{
  if (data) nm->getBackingAllocator()->free(data);
  data = nullptr;
  count = total = 0;
}

void DataBlock::ParamsTab::shrinkToFit()
{
  if (count == 0)
    clearAndShrink();
  else if (total > count)
  {
    data = static_cast<Param *>(nm->getBackingAllocator()->realloc(data, size_t(count) * sizeof(Param)));
    total = count;
  }
}
