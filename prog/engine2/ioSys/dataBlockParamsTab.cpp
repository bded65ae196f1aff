// DataBlock::ParamsTab: the parameter records of a block, kept in the tree map's backing allocator.
#include "engine2/ioSys/dataBlock.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/kernel/debug.h"

#include <cstring>
#include <unordered_map>

namespace
{
constexpr DataBlock::Param placeholder()
{
  return DataBlock::Param{0xFFFFFFF0u, {0}};
}
} // namespace

struct DataBlock::ParamsTab::FirstIndex
{
  std::unordered_map<int, int> of;
};

void DataBlock::ParamsTab::dropFirstIndex()
{
  delete first;
  first = nullptr;
}

int DataBlock::ParamsTab::firstWithId(int name_id) const
{
  if (first)
  {
    auto it = first->of.find(name_id);
    return it != first->of.end() ? it->second : -1;
  }
  for (int i = 0; i < count; i++)
    if (data[i].nameId() == name_id) return i;
  return -1;
}

int DataBlock::ParamsTab::appendOne(int step, int name_id, int type)
{
  if (count >= total)
  {
    // The block's step is the least growth; a large table grows by about half, so that appending n
    // records (a parse of n parameters) copies each record a few times in all, not n / step times.
    if (step < 1) step = 1;
    const int grown = tab_growth_step(total, step);
    IMemAlloc *a = nm->getBackingAllocator();
    const int want = count + 1 > grown ? count + 1 : grown;
    if (data && a->expand(data, size_t(want) * sizeof(Param)))
      total = want;
    else
    {
      const int new_total = int((int64_t(want) + step - 1) / step * step);
      Param *p = static_cast<Param *>(a->alloc(size_t(new_total) * sizeof(Param)));
      if (count) memcpy(p, data, size_t(count) * sizeof(Param));
      if (data) a->free(data);
      data = p;
      total = new_total;
    }
    G_ASSERT(total >= count + 1);
  }
  data[count] = placeholder();
  data[count].setNameIdType(name_id, type);
  const int i = count++;
  if (first)
    first->of.try_emplace(name_id, i); // an earlier record of the name stays the first
  else if (count >= FIRST_INDEX_FROM)
  {
    first = new FirstIndex;
    first->of.reserve(size_t(total));
    for (int k = count - 1; k >= 0; k--) first->of[data[k].nameId()] = k;
  }
  return i;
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
  if (at < count) dropFirstIndex();
  const Param p = placeholder();
  data = static_cast<Param *>(
      tab_insert_items(data, total, count, nm->getBackingAllocator(), at, 1, sizeof(Param), &p, 8, nullptr));
}

void DataBlock::ParamsTab::remove(int at, int n)
{
  if (at < 0 || at >= count || n <= 0) return;
  if (n > count - at) n = count - at;
  if (first && at + n == count)
  {
    // Records removed from the end: only names whose first record goes lose their entry.
    for (int i = at; i < count; i++)
    {
      auto it = first->of.find(data[i].nameId());
      if (it != first->of.end() && it->second == i) first->of.erase(it);
    }
  }
  else if (first)
    dropFirstIndex();
  memmove(data + at, data + at + n, size_t(count - at - n) * sizeof(Param));
  for (int i = count - n; i < count; i++) data[i] = placeholder();
  count -= n;
}

void DataBlock::ParamsTab::moveInto(int to, int from)
{
  if (to < 0 || to >= count || from < 0 || from >= count || to == from) return;
  dropFirstIndex();
  data[to] = data[from];
  remove(from);
}

void DataBlock::ParamsTab::clearAndShrink()
{
  dropFirstIndex();
  if (data) nm->getBackingAllocator()->free(data);
  data = nullptr;
  count = total = 0;
}

void DataBlock::ParamsTab::shrinkToFit()
{
  // A compacted (loaded) tree keeps no index beside its records; the next append makes it again.
  dropFirstIndex();
  if (count == 0)
    clearAndShrink();
  else if (total > count)
  {
    data = static_cast<Param *>(nm->getBackingAllocator()->realloc(data, size_t(count) * sizeof(Param)));
    total = count;
  }
}
