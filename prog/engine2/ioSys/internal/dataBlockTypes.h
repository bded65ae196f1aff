// Value types of DataBlock parameters: type code, complex word count and word packing of each type.
#pragma once

#include "engine2/ioSys/dataBlock.h"

#include <cstring>

namespace datablock_internal
{
template <class T> struct ParamTraits;

template <int CODE, int WORDS> struct ParamTraitsBase
{
  static constexpr int code = CODE;
  // Words appended to complexParams (0 for the simple types, whose value is in the record).
  static constexpr int words = WORDS;
};

template <> struct ParamTraits<const char *> : ParamTraitsBase<DataBlock::TYPE_STRING, 0>
{
  static const char *zero() { return nullptr; }
};
template <> struct ParamTraits<bool> : ParamTraitsBase<DataBlock::TYPE_BOOL, 0>
{
  static bool zero() { return false; }
};
template <> struct ParamTraits<int> : ParamTraitsBase<DataBlock::TYPE_INT, 0>
{
  static int zero() { return 0; }
};
template <> struct ParamTraits<float> : ParamTraitsBase<DataBlock::TYPE_REAL, 0>
{
  static float zero() { return 0.f; }
};
template <> struct ParamTraits<E3DCOLOR> : ParamTraitsBase<DataBlock::TYPE_E3DCOLOR, 0>
{
  static E3DCOLOR zero() { return E3DCOLOR{0}; }
};
template <> struct ParamTraits<Point2> : ParamTraitsBase<DataBlock::TYPE_POINT2, 2>
{
  static Point2 zero() { return Point2{0, 0}; }
};
template <> struct ParamTraits<Point3> : ParamTraitsBase<DataBlock::TYPE_POINT3, 4>
{
  static Point3 zero() { return Point3{0, 0, 0}; }
};
template <> struct ParamTraits<Point4> : ParamTraitsBase<DataBlock::TYPE_POINT4, 4>
{
  static Point4 zero() { return Point4{0, 0, 0, 0}; }
};
template <> struct ParamTraits<IPoint2> : ParamTraitsBase<DataBlock::TYPE_IPOINT2, 2>
{
  static IPoint2 zero() { return IPoint2{0, 0}; }
};
template <> struct ParamTraits<IPoint3> : ParamTraitsBase<DataBlock::TYPE_IPOINT3, 4>
{
  static IPoint3 zero() { return IPoint3{0, 0, 0}; }
};
template <> struct ParamTraits<TMatrix> : ParamTraitsBase<DataBlock::TYPE_MATRIX, 12>
{
  // The identity: three unit rows and a zero position row.
  static TMatrix zero() { return TMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }
};
template <> struct ParamTraits<int64_t> : ParamTraitsBase<DataBlock::TYPE_INT64, 2>
{
  static int64_t zero() { return 0; }
};

// Complex words of a type code (0 for the simple types and invalid codes).
inline int complex_words(int type)
{
  switch (type)
  {
  case DataBlock::TYPE_POINT2:
  case DataBlock::TYPE_IPOINT2:
  case DataBlock::TYPE_INT64:
    return 2;
  case DataBlock::TYPE_POINT3:
  case DataBlock::TYPE_POINT4:
  case DataBlock::TYPE_IPOINT3:
    return 4;
  case DataBlock::TYPE_MATRIX:
    return 12;
  default:
    return 0;
  }
}

// Writes a complex value into its words; the unused fourth word of the 3-component types is zeroed.
template <class T> inline void pack_words(uint32_t *w, const T &v)
{
  static_assert(sizeof(T) <= sizeof(uint32_t) * ParamTraits<T>::words);
  memset(w, 0, sizeof(uint32_t) * ParamTraits<T>::words);
  memcpy(w, &v, sizeof(T));
}
template <> inline void pack_words<int64_t>(uint32_t *w, const int64_t &v)
{
  w[0] = uint32_t(uint64_t(v));
  w[1] = uint32_t(uint64_t(v) >> 32);
}

template <class T> inline T unpack_words(const uint32_t *w)
{
  T v;
  memcpy(&v, w, sizeof(T));
  return v;
}
template <> inline int64_t unpack_words<int64_t>(const uint32_t *w)
{
  return int64_t(uint64_t(w[0]) | (uint64_t(w[1]) << 32));
}
} // namespace datablock_internal
