// DataBlock parameters: typed reads by index, by name id with a default, and strict reads by name.
#include "engine2/ioSys/dataBlock.h"

#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/internal/dataBlockReport.h"
#include "engine2/ioSys/internal/dataBlockTypes.h"

#include <type_traits>

using namespace datablock_internal;

namespace
{
// A 64-bit value fits in 32 bits when its high word is the sign of its low word.
bool fits_int32(int64_t v)
{
  // The narrowed value is widened back and compared: 2147483648 narrows to -2147483648 and fails,
  // while -1 comes back unchanged and passes.
  return v == int64_t(int32_t(v));
}
uint32_t high_word(int64_t v)
{
  // Shifting the unsigned copy brings in zero bits, so a negative value gives its plain upper
  // half. Printed as %X followed by %08X, the two words read as one number: 5000000000 shows as
  // 0x12A05F200.
  return uint32_t(uint64_t(v) >> 32);
}
uint32_t low_word(int64_t v)
{
  return uint32_t(uint64_t(v));
}
} // namespace

// Shared reader behind the typed getters. The type code in ParamTraits must match exactly, with no
// conversion between types, and the branch for T is chosen at compile time.
template <class T> T DataBlock::getTyped(int i) const
{
  using Tr = ParamTraits<T>;
  // A bad index and a type mismatch both give the type's zero value without a report, so a caller
  // cannot tell either from a stored zero.
  if (i < 0 || i >= params.size() || params[i].type() != Tr::code) return Tr::zero();
  const Param &p = params[i];
  if constexpr (Tr::words > 0)
  {
    // For these types the record holds only a start index into complexParams, and the whole run
    // must lie inside it. With 4 words and a table of 10, start 6 is the last one accepted.
    if (p.value.i < 0 || p.value.i + Tr::words > complexParams.size()) return Tr::zero();
    return unpack_words<T>(&complexParams[p.value.i]);
  }
  else if constexpr (std::is_same_v<T, const char *>)
    return nameMap->stringAt(p.value.u);
  else if constexpr (std::is_same_v<T, bool>)
    return (p.value.u & 0xFF) != 0;
  else if constexpr (std::is_same_v<T, int>)
    return p.value.i;
  else if constexpr (std::is_same_v<T, float>)
    return p.value.r;
  else if constexpr (std::is_same_v<T, E3DCOLOR>)
    return E3DCOLOR{p.value.u};
}

const char *DataBlock::getStr(int i) const
{
  return getTyped<const char *>(i);
}
bool DataBlock::getBool(int i) const
{
  return getTyped<bool>(i);
}
float DataBlock::getReal(int i) const
{
  return getTyped<float>(i);
}
E3DCOLOR DataBlock::getE3dcolor(int i) const
{
  return getTyped<E3DCOLOR>(i);
}
Point2 DataBlock::getPoint2(int i) const
{
  return getTyped<Point2>(i);
}
Point3 DataBlock::getPoint3(int i) const
{
  return getTyped<Point3>(i);
}
Point4 DataBlock::getPoint4(int i) const
{
  return getTyped<Point4>(i);
}
IPoint2 DataBlock::getIPoint2(int i) const
{
  return getTyped<IPoint2>(i);
}
IPoint3 DataBlock::getIPoint3(int i) const
{
  return getTyped<IPoint3>(i);
}
TMatrix DataBlock::getTm(int i) const
{
  return getTyped<TMatrix>(i);
}

// Unlike getTyped<int>, this also accepts an int64 parameter, provided its value fits in 32 bits.
int DataBlock::getInt(int i) const
{
  switch (getParamType(i))
  {
  case TYPE_INT:
    return params[i].value.i;
  case TYPE_INT64:
  {
    const int64_t v = getTyped<int64_t>(i);
    // A value that does not fit is logged and read as 0 rather than cut to its low word:
    // 5000000000 gives 0, not 705032704.
    if (fits_int32(v)) return int32_t(v);
    DATABLOCK_LOGERR("getInt() for int64=0x%X%08X", high_word(v), low_word(v));
    return 0;
  }
  default:
    return 0;
  }
}

int64_t DataBlock::getInt64(int i) const
{
  switch (getParamType(i))
  {
  // Widening an int loses nothing, so this direction needs no range check or message.
  case TYPE_INT:
    return params[i].value.i;
  case TYPE_INT64:
    return getTyped<int64_t>(i);
  default:
    return 0;
  }
}

bool DataBlock::getBool(const char *name, bool def) const
{
  return getBoolByNameId(getNameId(name), def);
}
int DataBlock::getInt(const char *name, int def) const
{
  return getIntByNameId(getNameId(name), def);
}
const char *DataBlock::getStr(const char *name, const char *def) const
{
  return getStrByNameId(getNameId(name), def);
}

namespace
{
// Reads with a default report a mistyped parameter and never end the program.
void report_wrong_type(const DataBlock &blk, int i, int expected)
{
  // Either name may be null, so both are replaced by an empty string before they reach %s.
  const char *pname = blk.getName(blk.getParamNameId(i));
  const char *bname = blk.getBlockName();
  DATABLOCK_LOGERR("BLK param wrong type: block='%s', param='%s' %s expected (type %d!=%d) in file<%s>",
                   bname ? bname : "", pname ? pname : "", DataBlock::typeName(expected), expected,
                   blk.getParamType(i), blk.messageFileName());
}
} // namespace

bool DataBlock::getBoolByNameId(int name_id, bool def) const
{
  // The first parameter with the name decides. If it has another type, a later duplicate of the
  // right type is not looked for, and the default is returned after a report.
  const int i = name_id == -1 ? -1 : firstParamWithId(name_id);
  if (i < 0) return def;
  if (params[i].type() == TYPE_BOOL) return getTyped<bool>(i);
  report_wrong_type(*this, i, TYPE_BOOL);
  return def;
}

int DataBlock::getIntByNameId(int name_id, int def) const
{
  const int i = name_id == -1 ? -1 : firstParamWithId(name_id);
  if (i < 0) return def;
  if (params[i].type() == TYPE_INT) return params[i].value.i;
  // An int64 is not a type error here as long as it fits. One that is too large yields the
  // caller's default, where the read by index yields 0.
  if (params[i].type() == TYPE_INT64)
  {
    const int64_t v = getTyped<int64_t>(i);
    if (fits_int32(v)) return int32_t(v);
    DATABLOCK_LOGERR("getInt() for 0x%X%08X", high_word(v), low_word(v));
    return def;
  }
  report_wrong_type(*this, i, TYPE_INT);
  return def;
}

const char *DataBlock::getStrByNameId(int name_id, const char *def) const
{
  const int i = name_id == -1 ? -1 : firstParamWithId(name_id);
  if (i < 0) return def;
  if (params[i].type() == TYPE_STRING) return getTyped<const char *>(i);
  report_wrong_type(*this, i, TYPE_STRING);
  return def;
}

// Strict read: with no default to fall back on, a missing or mistyped parameter goes to
// DATABLOCK_REPORT together with the flag for that case. The 0 is returned only if the report
// comes back.
int DataBlock::getInt(const char *name) const
{
  const int id = getNameId(name);
  const int i = id < 0 ? -1 : firstParamWithId(id);
  if (i < 0)
  {
    DATABLOCK_REPORT(fatalIfParamMissing, "BLK param missing: block='%s', param='%s' in file <%s>",
                     blockNameForMessage(), name ? name : "", messageFileName());
    return 0;
  }
  // No int64 is accepted, whatever its value: a stored int64 of 5 is an error here, though
  // getInt(name, def) returns 5.
  if (params[i].type() != TYPE_INT)
  {
    DATABLOCK_REPORT(fatalIfWrongType, "BLK type error: block='%s', param='%s' (%s expected) in file <%s>",
                     blockNameForMessage(), name, "TYPE_INT", messageFileName());
    return 0;
  }
  return params[i].value.i;
}

// Same two checks as the strict getInt, but both failures return null, so a caller that continues
// after a report must test the result.
const char *DataBlock::getStr(const char *name) const
{
  const int id = getNameId(name);
  const int i = id < 0 ? -1 : firstParamWithId(id);
  if (i < 0)
  {
    DATABLOCK_REPORT(fatalIfParamMissing, "BLK param missing: block='%s', param='%s' in file <%s>",
                     blockNameForMessage(), name ? name : "", messageFileName());
    return nullptr;
  }
  if (params[i].type() != TYPE_STRING)
  {
    DATABLOCK_REPORT(fatalIfWrongType, "BLK type error: block='%s', param='%s' (%s expected) in file <%s>",
                     blockNameForMessage(), name, "TYPE_STRING", messageFileName());
    return nullptr;
  }
  return getTyped<const char *>(i);
}
