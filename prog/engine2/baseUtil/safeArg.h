// Tagged printf argument of the engine. Every formatted engine message passes an array of these and a
// count instead of a C variadic list, so the formatter can check each conversion against the real type
// of its argument and never reads an argument that was not passed.
#pragma once

#include "engine2/baseUtil/mathTypes.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

class String;

struct TalunSafeArg
{
  enum Type : int
  {
    TYPE_STR = 1, // zero-terminated text
    TYPE_INT = 2, // any integer, widened to 64 bits
    TYPE_DOUBLE = 3,
    TYPE_E3DCOLOR = 4,
    TYPE_PTR = 5,
    TYPE_COLOR4 = 6, // the following types store the address of the value
    TYPE_COLOR3 = 7,
    TYPE_P2 = 8,
    TYPE_P3 = 9,
    TYPE_P4 = 10,
    TYPE_IP2 = 11,
    TYPE_IP3 = 12,
    TYPE_IP4 = 13,
    TYPE_TM = 14,
    TYPE_BB2 = 15,
    TYPE_BB3 = 16,
    TYPE_IBB2 = 17,
    TYPE_IBB3 = 18,
  };

  int type;
  union
  {
    const char *s;
    int64_t i;
    double d;
    unsigned c;
    const void *p;
  } value;

  TalunSafeArg(const char *str) : type(TYPE_STR) { value.s = str; }
  TalunSafeArg(char *str) : type(TYPE_STR) { value.s = str; }
  // Points at the string's characters, or at "" for an empty string.
  TalunSafeArg(const String &str);

  template <std::integral T> TalunSafeArg(T v) : type(TYPE_INT) { value.i = (int64_t)v; }
  template <class T>
  requires std::is_enum_v<T> TalunSafeArg(T v) : type(TYPE_INT) { value.i = (int64_t)v; }
  template <std::floating_point T> TalunSafeArg(T v) : type(TYPE_DOUBLE) { value.d = (double)v; }
  TalunSafeArg(E3DCOLOR c) : type(TYPE_E3DCOLOR) { value.i = 0, value.c = c.u; }
  template <class T> TalunSafeArg(T *ptr) : type(TYPE_PTR) { value.p = (const void *)ptr; }
  TalunSafeArg(std::nullptr_t) : type(TYPE_PTR) { value.p = nullptr; }

  // Value types are passed by address: the argument must outlive the formatting call.
  TalunSafeArg(const Color4 &v) : type(TYPE_COLOR4) { value.p = &v; }
  TalunSafeArg(const Color3 &v) : type(TYPE_COLOR3) { value.p = &v; }
  TalunSafeArg(const Point2 &v) : type(TYPE_P2) { value.p = &v; }
  TalunSafeArg(const Point3 &v) : type(TYPE_P3) { value.p = &v; }
  TalunSafeArg(const Point4 &v) : type(TYPE_P4) { value.p = &v; }
  TalunSafeArg(const IPoint2 &v) : type(TYPE_IP2) { value.p = &v; }
  TalunSafeArg(const IPoint3 &v) : type(TYPE_IP3) { value.p = &v; }
  TalunSafeArg(const IPoint4 &v) : type(TYPE_IP4) { value.p = &v; }
  TalunSafeArg(const TMatrix &v) : type(TYPE_TM) { value.p = &v; }
  TalunSafeArg(const BBox2 &v) : type(TYPE_BB2) { value.p = &v; }
  TalunSafeArg(const BBox3 &v) : type(TYPE_BB3) { value.p = &v; }
  TalunSafeArg(const IBBox2 &v) : type(TYPE_IBB2) { value.p = &v; }
  TalunSafeArg(const IBBox3 &v) : type(TYPE_IBB3) { value.p = &v; }

  // Formats `fmt` with `anum` arguments into buf (of `len` bytes, always terminated when len > 0).
  // Beyond printf conversions: "%@" prints an argument in its natural form, "%~p2" .. "%~c3" print a
  // vector/box/matrix/colour argument of the named kind; a conversion without an argument is written as
  // "~(conversion)~". With anum 0 the format is copied as plain text. Returns the characters written.
  static int print_fmt(char *buf, int len, const char *fmt, const TalunSafeArg *arg, int anum);

  // The number of characters print_fmt would write into a large enough buffer.
  static int count_len(const char *fmt, const TalunSafeArg *arg, int anum);
};
