// The engine's type-safe printf. The format is walked once; ordinary text is copied, each conversion is
// checked against the type of its argument and printed with the C library's bounded formatter using a
// conversion text that matches the C type actually passed. A conversion the C library must not see
// (anything but flags, width, precision, '*' and a length modifier before the conversion character) is
// written as a visible "~(...)~" marker instead.
#include "engine2/baseUtil/safeArg.h"
#include "engine2/baseUtil/internal/safeArgForms.h"

#include "engine2/baseUtil/talString.h"
#include "engine2/kernel/fatalSeam.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

TalunSafeArg::TalunSafeArg(const String &str) : type(TYPE_STR)
{
  value.s = str.str();
}

namespace
{
using namespace safe_arg_detail;

const char *const SAFEARG_FILE = "prog\\engine2\\baseUtil\\safeArg";
const char *const CONVERSION_CHARS = "diuoxXfFeEgGaAcsp% ";
constexpr int MAX_CONVERSION_SCAN = 30;

// "%~" suffixes and whether an argument type matches them.
struct TildeKind
{
  const char *suffix;
  int t1, t2;
};
const TildeKind TILDE_KINDS[] = {
    {"p2", TalunSafeArg::TYPE_P2, TalunSafeArg::TYPE_IP2},
    {"p3", TalunSafeArg::TYPE_P3, TalunSafeArg::TYPE_IP3},
    {"p4", TalunSafeArg::TYPE_P4, TalunSafeArg::TYPE_IP4},
    {"bb2", TalunSafeArg::TYPE_BB2, TalunSafeArg::TYPE_IBB2},
    {"bb3", TalunSafeArg::TYPE_BB3, TalunSafeArg::TYPE_IBB3},
    {"tm", TalunSafeArg::TYPE_TM, TalunSafeArg::TYPE_TM},
    {"c4", TalunSafeArg::TYPE_E3DCOLOR, TalunSafeArg::TYPE_COLOR4},
    {"c3", TalunSafeArg::TYPE_COLOR3, TalunSafeArg::TYPE_COLOR3},
};

// A parsed printf conversion: the original text and its parts.
struct Conversion
{
  const char *text; // starts at '%'
  int textLen;      // up to and including the conversion character
  bool valid;       // only flags, width, precision, '*' and a length modifier precede the character
  char conv;
  char flags[8];
  int stars;      // number of '*' (width and/or precision from arguments)
  char width[16]; // digits or "*"
  bool hasPrecision;
  char precision[16];
  bool longLength;     // a 64-bit length modifier (l, ll, q, L, j, z, t, I64)
  char shortLength[3]; // "h" or "hh"
};

// Finds the conversion character after the '%' at fmt (at most 30 characters on). False when there is
// none: the '%' is then dropped.
bool find_conversion(const char *fmt, Conversion &c)
{
  int i = 1;
  for (; i <= MAX_CONVERSION_SCAN && fmt[i]; i++)
    if (strchr(CONVERSION_CHARS, fmt[i])) break;
  if (i > MAX_CONVERSION_SCAN || !fmt[i]) return false;
  c.text = fmt;
  c.textLen = i + 1;
  c.conv = fmt[i];
  return true;
}

bool copy_part(char *dst, size_t cap, const char *from, const char *to)
{
  size_t n = (size_t)(to - from);
  if (n >= cap) return false;
  memcpy(dst, from, n);
  dst[n] = 0;
  return true;
}

// Checks the text between '%' and the conversion character against the printf grammar and splits it.
void parse_conversion(Conversion &c)
{
  const char *p = c.text + 1, *end = c.text + c.textLen - 1;
  c.valid = false;
  c.stars = 0;
  c.hasPrecision = false;
  c.longLength = false;
  c.flags[0] = c.width[0] = c.precision[0] = c.shortLength[0] = 0;

  const char *s = p;
  while (p < end && strchr("-+#0", *p)) p++;
  if (!copy_part(c.flags, sizeof(c.flags), s, p)) return;
  s = p;
  if (p < end && *p == '*')
    p++, c.stars++;
  else
    while (p < end && *p >= '0' && *p <= '9') p++;
  if (!copy_part(c.width, sizeof(c.width), s, p)) return;
  if (p < end && *p == '.')
  {
    c.hasPrecision = true;
    s = ++p;
    if (p < end && *p == '*')
      p++, c.stars++;
    else
      while (p < end && *p >= '0' && *p <= '9') p++;
    if (!copy_part(c.precision, sizeof(c.precision), s, p)) return;
  }
  if (end - p == 3 && (!strncmp(p, "I64", 3) || !strncmp(p, "I32", 3)))
  {
    // Windows lengths: I64 is 64-bit; I32 is the 32-bit "l" of Windows.
    c.longLength = p[1] == '6';
    p = end;
  }
  else if (end - p == 2 && (!strncmp(p, "ll", 2) || !strncmp(p, "hh", 2)))
  {
    c.longLength = p[0] == 'l';
    if (p[0] == 'h') strcpy(c.shortLength, "hh");
    p = end;
  }
  else if (end - p == 1 && strchr("hlLqjzt", *p))
  {
    c.longLength = *p != 'h';
    if (*p == 'h') strcpy(c.shortLength, "h");
    p = end;
  }
  c.valid = p == end;
}

// Builds the conversion text handed to the C library: flags, width, precision, the given length and
// the conversion character.
void build_conversion_text(char *out, const Conversion &c, const char *length, char conv)
{
  snprintf(out, 64, "%%%s%s%s%s%s%c", c.flags, c.width, c.hasPrecision ? "." : "", c.precision, length, conv);
}

template <class V> void put_with_stars(Out &o, const char *ctext, const Conversion &c, const int *star, V v)
{
  if (c.stars == 2)
    o.putf(ctext, star[0], star[1], v);
  else if (c.stars == 1)
    o.putf(ctext, star[0], v);
  else
    o.putf(ctext, v);
}

int32_t truncate_to_int32(double d)
{
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}

// The formatter's own assertions (compiled out with the others in an engine without assertions).
void report_assert(bool counting, const char *expr, int print_line, int count_line)
{
#ifndef VN_NO_ASSERT
  engine_report_assert(false, SAFEARG_FILE, counting ? count_line : print_line,
                       counting ? "TalunSafeArg::count_len" : "TalunSafeArg::print_fmt", expr);
#else
  (void)counting, (void)expr, (void)print_line, (void)count_line;
#endif
}

// Prints one argument with a valid conversion, adapting the conversion to the argument's type.
void put_converted(Out &o, const Conversion &c, const int *star, const TalunSafeArg &a, bool counting)
{
  using T = TalunSafeArg;
  char ctext[64];
  switch (c.conv)
  {
  case 'a':
  case 'A':
  case 'e':
  case 'E':
  case 'f':
  case 'F':
  case 'g':
  case 'G':
    build_conversion_text(ctext, c, "", c.conv);
    if (a.type == T::TYPE_DOUBLE)
      put_with_stars(o, ctext, c, star, a.value.d);
    else if (a.type == T::TYPE_INT)
      put_with_stars(o, ctext, c, star, (double)a.value.i);
    else if (a.type == T::TYPE_STR)
      o.putf("%s", a.value.s);
    else if (is_pointer_like(a.type))
      o.putf("%p", a.value.p);
    return;
  case 'd':
  case 'i':
  case 'u':
  case 'o':
  case 'x':
  case 'X':
  case 'c':
  {
    if (a.type != T::TYPE_INT && a.type != T::TYPE_DOUBLE) return put_fallback(o, a);
    int64_t v = a.type == T::TYPE_INT ? a.value.i : truncate_to_int32(a.value.d);
    if (c.conv == 'c')
    {
      build_conversion_text(ctext, c, "", 'c');
      return put_with_stars(o, ctext, c, star, (int)v);
    }
    if (c.longLength)
    {
      build_conversion_text(ctext, c, "ll", c.conv);
      return put_with_stars(o, ctext, c, star, (long long)v);
    }
    // Without a 64-bit length the low 32 bits are printed.
    build_conversion_text(ctext, c, c.shortLength, c.conv);
    return put_with_stars(o, ctext, c, star, (int)(uint32_t)(uint64_t)v);
  }
  case 's':
    if (a.type != T::TYPE_STR && a.type != T::TYPE_PTR) return put_fallback(o, a);
    build_conversion_text(ctext, c, "", 's');
    return put_with_stars(o, ctext, c, star, (const char *)a.value.p);
  case 'p':
    if (a.type == T::TYPE_DOUBLE || a.type == T::TYPE_E3DCOLOR) return put_fallback(o, a);
    if (c.stars) report_assert(counting, "cwp[0] == 0", 575, 359);
    build_conversion_text(ctext, c, "", 'p');
    // The whole 64-bit value: a pointer, or an integer printed as one.
    return put_with_stars(o, ctext, c, star,
                          a.type == T::TYPE_INT ? (const void *)(uintptr_t)a.value.i : a.value.p);
  }
}

int format(char *buf, int len, const char *fmt, const TalunSafeArg *arg, int anum)
{
  Out o(buf, len);
  if (!fmt) fmt = "";
  if (anum <= 0)
  {
    o.put(fmt, strlen(fmt));
    return (int)(o.length() > INT_MAX ? INT_MAX : o.length());
  }
  const bool counting = buf == nullptr;
  int ai = 0;
  const char *p = fmt;
  while (*p && !o.full())
  {
    if (*p != '%')
    {
      const char *q = p;
      while (*q && *q != '%') q++;
      o.put(p, (size_t)(q - p));
      p = q;
      continue;
    }
    if (p[1] == '%')
    {
      o.put("%", 1);
      p += 2;
      continue;
    }
    if (p[1] == '@')
    {
      if (ai >= anum)
        o.put(p, 2);
      else if (!put_natural(o, arg[ai++]))
        report_assert(counting, "0", 508, 292);
      p += 2;
      continue;
    }
    if (p[1] == '~')
    {
      const TildeKind *kind = nullptr;
      for (const TildeKind &k : TILDE_KINDS)
        if (!strncmp(p + 2, k.suffix, strlen(k.suffix))) kind = &k;
      if (!kind || ai >= anum)
      {
        o.put(p, 2);
        p += 2;
        continue;
      }
      size_t n = 2 + strlen(kind->suffix);
      const TalunSafeArg &a = arg[ai++];
      if (a.type == kind->t1 || a.type == kind->t2)
        put_natural(o, a);
      else
        o.put(p, n);
      p += n;
      continue;
    }

    Conversion c;
    if (!find_conversion(p, c))
    {
      p++; // a '%' without a conversion character is dropped
      continue;
    }
    p += c.textLen;
    parse_conversion(c);
    int star[2] = {0, 0};
    if (c.valid)
      for (int s = 0; s < c.stars; s++)
        if (ai < anum)
        {
          const TalunSafeArg &a = arg[ai++];
          int64_t v = a.type == TalunSafeArg::TYPE_INT ? a.value.i : 0;
          star[s] = v > INT_MAX ? INT_MAX : v < -INT_MAX ? -INT_MAX : (int)v;
        }
    if (!c.valid || ai >= anum || c.conv == '%' || c.conv == ' ')
    {
      o.put("~(", 2);
      o.put(c.text, (size_t)c.textLen);
      o.put(")~", 2);
      ai++;
      continue;
    }
    put_converted(o, c, star, arg[ai++], counting);
  }
  return (int)(o.length() > INT_MAX ? INT_MAX : o.length());
}
} // namespace

int TalunSafeArg::print_fmt(char *buf, int len, const char *fmt, const TalunSafeArg *arg, int anum)
{
  if (!buf || len <= 0) return 0;
  buf[0] = 0;
  return format(buf, len, fmt, arg, anum);
}

int TalunSafeArg::count_len(const char *fmt, const TalunSafeArg *arg, int anum)
{
  return format(nullptr, 0, fmt, arg, anum);
}
