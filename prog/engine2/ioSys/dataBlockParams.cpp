// DataBlock parameters: adding, setting, finding and removing typed parameters.
#include "engine2/ioSys/dataBlock.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/internal/dataBlockReport.h"
#include "engine2/ioSys/internal/dataBlockTypes.h"

#include <type_traits>

using namespace datablock_internal;

// An out-of-range index and a parameter stored without a name both give -1, so callers that must
// tell them apart have to check the index first.
int DataBlock::getParamNameId(int i) const
{
  return i >= 0 && i < params.size() ? params[i].nameId() : -1;
}

int DataBlock::getParamType(int i) const
{
  return i >= 0 && i < params.size() ? params[i].type() : TYPE_NONE;
}

int DataBlock::firstParamWithId(int name_id) const
{
  return params.firstWithId(name_id);
}

// Finds the next parameter with this id after index `start_after`, so passing each result back in
// walks through all duplicates of a name. Values of -1 or lower start at index 0; after a hit at 2
// the scan resumes at 3.
int DataBlock::findParam(int name_id, int start_after) const
{
  // Nameless parameters carry id -1 too; without this test a lookup of an unknown name would match
  // them.
  if (name_id == -1) return -1;
  for (int i = start_after < -1 ? 0 : start_after + 1; i < params.size(); i++)
    if (params[i].nameId() == name_id) return i;
  return -1;
}

// Reserves `n` words at the end of complexParams and returns the index of the first. With 5 words
// present and n = 3 the result is 5 and the size becomes 8.
int DataBlock::appendComplexWords(int n)
{
  const int first = complexParams.size();
  complexParams.append(n, nullptr, tab_growth_step(complexParams.capacity(), 8));
  // The append gets no source data, so the new words are zeroed here before anyone can read them.
  for (int i = first; i < first + n; i++) complexParams[i] = 0;
  return first;
}

// Removes one parameter and closes the gap its complex words leave. Indexes above `i` shift down
// by one, so a loop that removes several has to run from the last to the first.
bool DataBlock::removeParam(int i)
{
  if (i < 0 || i >= params.size()) return false;
  const int words = complex_words(params[i].type());
  if (words)
  {
    const int first = params[i].value.i;
    // The unsigned compare also rejects negative indexes: -1 becomes 4294967295. A bad index
    // leaves complexParams untouched, but the parameter is still removed.
    const bool in_range = (uint32_t)first < (uint32_t)complexParams.size();
    DATABLOCK_ASSERT_TEXT(in_range, "(uint32_t)params[i].value.i < (uint32_t)complexParams.count()", nullptr);
    if (in_range)
    {
      // For example, after erasing 3 words a later value that started at word 5 must start at word
      // 2.
      complexParams.erase(first, words);
      // Complex words lie in parameter order: every later complex value moves down by the removed words.
      for (int j = i + 1; j < params.size(); j++)
        if (complex_words(params[j].type())) params[j].value.i -= words;
    }
  }
  params.remove(i);
  return true;
}

void DataBlock::reportTypeClash(const char *name, int existing_type) const
{
  DATABLOCK_REPORT(fatalIfWrongType, "BLK param '%s' already exists with type: %s in file <%s>", name,
                   typeName(existing_type), messageFileName());
}

// Writes `v` into parameter `i`, whose type code must already match T. `fresh` means the value
// field holds nothing usable yet: complex types then reserve words and strings get a new slot.
// Otherwise the existing words or string reference are reused. A new simple type needs its own
// branch here, or its value is silently not stored.
template <class T> void DataBlock::storeValue(int i, const T &v, bool fresh)
{
  using Tr = ParamTraits<T>;
  if constexpr (Tr::words > 0)
  {
    if (fresh) params[i].value.i = appendComplexWords(Tr::words);
    const int first = params[i].value.i;
    // An index outside complexParams skips the write instead of running past the array.
    if (first >= 0 && first + Tr::words <= complexParams.size()) pack_words(&complexParams[first], v);
  }
  else if constexpr (std::is_same_v<T, const char *>)
    params[i].value.u = nameMap->storeString(v, fresh ? 0 : params[i].value.u);
  else if constexpr (std::is_same_v<T, bool>)
    params[i].value.u = v ? 1 : 0;
  else if constexpr (std::is_same_v<T, int>)
    params[i].value.i = v;
  else if constexpr (std::is_same_v<T, float>)
    params[i].value.r = v;
  else if constexpr (std::is_same_v<T, E3DCOLOR>)
    params[i].value.u = v.u;
}

// Appends without looking at existing parameters of the same id, so duplicates and mixed types are
// possible through this path.
template <class T> int DataBlock::addNewTypedByNameId(int paramNameId, const T &v)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(-1);
  G_ASSERT(nameMap);
  G_ASSERT(-1 != paramNameId);
  const int i = params.appendOne(growthStep(), paramNameId, ParamTraits<T>::code);
  storeValue(i, v, true);
  return i;
}

// Appends a parameter even when the name already exists, but refuses a type that differs from the
// first one of that name. Int and int64 may share a name. A null name skips the check and is
// stored with id -1.
template <class T> int DataBlock::addTyped(const char *name, const T &v)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(-1);
  G_ASSERT(nameMap);
  const int id = addNameId(nameMap, name);
  if (name && id < 0)
    return -1; // the name could not be entered (reported): never store the value without its name
  if (id != -1)
  {
    const int first = firstParamWithId(id);
    if (first >= 0)
    {
      const int t = params[first].type();
      constexpr int code = ParamTraits<T>::code;
      constexpr bool int_like = code == TYPE_INT || code == TYPE_INT64;
      if (t != code && !(int_like && (t == TYPE_INT || t == TYPE_INT64)))
      {
        reportTypeClash(name, t);
        return -1;
      }
    }
  }
  const int i = params.appendOne(growthStep(), id, ParamTraits<T>::code);
  storeValue(i, v, true);
  return i;
}

// Overwrites the first parameter with this id, or appends one when there is none. With a matching
// type, later duplicates keep their values; a type change removes them all.
template <class T> int DataBlock::setTypedByNameId(int paramNameId, const T &v)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(-1);
  if (paramNameId == -1)
  {
    G_ASSERT(-1 != paramNameId);
    return -1;
  }
  constexpr int code = ParamTraits<T>::code;
  const int i = firstParamWithId(paramNameId);
  if (i < 0) return addNewTypedByNameId(paramNameId, v);

  const int t = params[i].type();
  if (t == code)
  {
    // Compares addresses, not text: a caller handing back the pointer it read from this parameter
    // has nothing to store.
    if constexpr (std::is_same_v<T, const char *>)
      if (v == nameMap->stringAt(params[i].value.u)) return i;
    storeValue(i, v, false);
    return i;
  }

  // TYPE_INT and TYPE_INT64 convert into each other without the switch.
  const bool int_conversion = (code == TYPE_INT && t == TYPE_INT64) || (code == TYPE_INT64 && t == TYPE_INT);
  // A refused type change returns before anything is removed, so the old value stays.
  if (!int_conversion && !allowTypeChangeOnSet)
  {
    const char *name = getName(paramNameId);
    reportTypeClash(name ? name : "<none>", t);
    return -1;
  }

  // Keep exactly one parameter of the name: drop all from the first one on, from the last backwards.
  for (int j = params.size() - 1; j >= i; j--)
    if (params[j].nameId() == paramNameId) removeParam(j);
  // Complex words are always appended at the end of complexParams, so the parameter must go last
  // as well to keep the word order removeParam relies on.
  if constexpr (ParamTraits<T>::words > 0)
    return addNewTypedByNameId(paramNameId, v);
  else
  {
    // A simple value takes the position of the first parameter it replaces.
    params.insertPlaceholder(i);
    // Setting x in a, x, b, x: removal leaves a, b, the placeholder opens index 1, the new value
    // is appended at n = 3 and then moved into index 1, giving a, x, b.
    const int n = addNewTypedByNameId(paramNameId, v);
    params.moveInto(i, n);
    return i;
  }
}

// ARG is how the value is passed and T selects the template, so larger types can travel by
// reference. Unlike the add form, the set form cannot store a nameless value: a null name becomes
// id -1, which setTypedByNameId rejects.
#define DATABLOCK_TYPED_WRITES(SUFFIX, T, ARG)                                                               \
  int DataBlock::add##SUFFIX(const char *name, ARG v)                                                        \
  {                                                                                                          \
    return addTyped<T>(name, v);                                                                             \
  }                                                                                                          \
  int DataBlock::addNew##SUFFIX##ByNameId(int name_id, ARG v)                                                \
  {                                                                                                          \
    return addNewTypedByNameId<T>(name_id, v);                                                               \
  }                                                                                                          \
  int DataBlock::set##SUFFIX##ByNameId(int name_id, ARG v)                                                   \
  {                                                                                                          \
    return setTypedByNameId<T>(name_id, v);                                                                  \
  }                                                                                                          \
  int DataBlock::set##SUFFIX(const char *name, ARG v)                                                        \
  {                                                                                                          \
    DATABLOCK_REFUSE_EMPTY_BLOCK(-1);                                                                        \
    G_ASSERT(nameMap);                                                                                       \
    const int id = addNameId(nameMap, name);                                                                 \
    if (name && id < 0) return -1;                                                                           \
    return setTypedByNameId<T>(id, v);                                                                       \
  }

// The typed templates are defined in this source file, so these lines are what instantiates them
// for each supported type.
DATABLOCK_TYPED_WRITES(Str, const char *, const char *)
DATABLOCK_TYPED_WRITES(Bool, bool, bool)
DATABLOCK_TYPED_WRITES(Int, int, int)
DATABLOCK_TYPED_WRITES(Real, float, float)
DATABLOCK_TYPED_WRITES(E3dcolor, E3DCOLOR, E3DCOLOR)
DATABLOCK_TYPED_WRITES(Point2, Point2, const Point2 &)
DATABLOCK_TYPED_WRITES(Point3, Point3, const Point3 &)
DATABLOCK_TYPED_WRITES(Point4, Point4, const Point4 &)
DATABLOCK_TYPED_WRITES(IPoint2, IPoint2, const IPoint2 &)
DATABLOCK_TYPED_WRITES(IPoint3, IPoint3, const IPoint3 &)
DATABLOCK_TYPED_WRITES(Tm, TMatrix, const TMatrix &)
DATABLOCK_TYPED_WRITES(Int64, int64_t, int64_t)
