// BLK text values: type letters, conversion of value text into typed parameters (DataBlock::addParam)
// and the value text the writer produces.
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/internal/blkCLocale.h"
#include "engine2/ioSys/internal/blkValue.h"
#include "engine2/ioSys/internal/dataBlockReport.h"
#include "engine2/ioSys/internal/dataBlockTypes.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace blk_internal
{
namespace
{
struct TypeLetters
{
  const char *letters;
  int type;
  const char *word;
};

// Lookups by letters and by code both take the first matching row, so each may appear only once.
// TYPE_NONE has no row and thus no text form.
const TypeLetters type_table[] = {
    {"t", DataBlock::TYPE_STRING, "string"},     {"i", DataBlock::TYPE_INT, "int"},
    {"r", DataBlock::TYPE_REAL, "real"},         {"p2", DataBlock::TYPE_POINT2, "point2"},
    {"p3", DataBlock::TYPE_POINT3, "point3"},    {"p4", DataBlock::TYPE_POINT4, "point4"},
    {"ip2", DataBlock::TYPE_IPOINT2, "ipoint2"}, {"ip3", DataBlock::TYPE_IPOINT3, "ipoint3"},
    {"b", DataBlock::TYPE_BOOL, "boolean"},      {"c", DataBlock::TYPE_E3DCOLOR, "e3dcolor"},
    {"m", DataBlock::TYPE_MATRIX, "TMatrix"},    {"i64", DataBlock::TYPE_INT64, "int64"},
};

const char *type_word(int type)
{
  for (const TypeLetters &t : type_table)
    if (t.type == type) return t.word;
  return "unknown";
}

// Integers are read as the 32-bit `long` of the format's origin reads them: out-of-range texts give the
// nearest int32 limit instead of wrapping.
int32_t clamp32(long v)
{
  // The comparison is made before the cast: with a 64-bit long, 3000000000 gives 2147483647.
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : int32_t(v));
}

// Copies the bits instead of converting the number: 1.0f becomes 0x3F800000. word_float undoes it,
// and memcpy keeps both within the aliasing rules.
uint32_t float_word(float f)
{
  uint32_t w;
  memcpy(&w, &f, 4);
  return w;
}

float word_float(uint32_t w)
{
  float f;
  memcpy(&f, &w, 4);
  return f;
}

// Compares the whole text, ignoring case: "On" gives 1, while "2" or an empty text fails and
// leaves out as it was.
bool parse_bool(const char *text, uint32_t &out)
{
  static const char *const yes[] = {"yes", "on", "true", "1"};
  static const char *const no[] = {"no", "off", "false", "0"};
  for (const char *w : yes)
    if (strcasecmp(text, w) == 0) return out = 1, true;
  for (const char *w : no)
    if (strcasecmp(text, w) == 0) return out = 0, true;
  return false;
}

// A blank in the format matches any run of white space or none, so "1,2" and "1 , 2" read alike.
// The words are written even on failure, with 0 for each number not read: "5" with n = 2 leaves 5
// and 0 and returns false.
bool parse_floats(const char *text, int n, uint32_t *words)
{
  float f[4] = {0, 0, 0, 0};
  int got = 0;
  switch (n)
  {
  case 2:
    got = sscanf(text, " %f , %f", &f[0], &f[1]);
    break;
  case 3:
    got = sscanf(text, " %f , %f , %f", &f[0], &f[1], &f[2]);
    break;
  default:
    got = sscanf(text, " %f , %f , %f , %f", &f[0], &f[1], &f[2], &f[3]);
    break;
  }
  for (int i = 0; i < n; i++) words[i] = float_word(f[i]);
  return got == n;
}

// %li takes the base from the prefix, as TYPE_INT does: "0x10, 010" gives 16 and 8. v has three
// places, so n must be 2 or 3.
bool parse_ints(const char *text, int n, uint32_t *words)
{
  long v[3] = {0, 0, 0};
  const int got = n == 2 ? sscanf(text, " %li , %li", &v[0], &v[1])
                         : sscanf(text, " %li , %li , %li", &v[0], &v[1], &v[2]);
  for (int i = 0; i < n; i++) words[i] = uint32_t(clamp32(v[i]));
  return got == n;
}

// Alpha is optional: "255, 128, 0" converts three numbers, keeps the preset alpha of 255 and gives
// 0xFFFF8000. With fewer than three numbers out is not touched.
bool parse_color(const char *text, uint32_t &out)
{
  long c[4] = {255, 255, 255, 255};
  const int got = sscanf(text, " %ld , %ld , %ld , %ld", &c[0], &c[1], &c[2], &c[3]);
  if (got < 3) return false;
  uint32_t u[4];
  for (int i = 0; i < 4; i++) u[i] = uint32_t(clamp32(c[i])) & 0xFF;
  out = u[3] << 24 | u[0] << 16 | u[1] << 8 | u[2];
  return true;
}

// The twelve words keep the order of the text, row by row, which is also the order format_value
// prints. Fewer than twelve numbers is a failure, despite the identity presets.
bool parse_matrix(const char *text, uint32_t *words)
{
  float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const int got = sscanf(text, "[[ %f , %f , %f ] [ %f , %f , %f ] [ %f , %f , %f ] [ %f , %f , %f ]]", &m[0],
                         &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11]);
  for (int i = 0; i < 12; i++) words[i] = float_word(m[i]);
  return got == 12;
}
} // namespace

int type_from_letters(const char *letters)
{
  if (!letters) return -1;
  for (const TypeLetters &t : type_table)
    if (strcmp(t.letters, letters) == 0) return t.type;
  return -1;
}

const char *type_letters(int type)
{
  for (const TypeLetters &t : type_table)
    if (t.type == type) return t.letters;
  return nullptr;
}

// word_name is set before any conversion, so the caller can name the type when the text is
// refused. out may be partly filled after a failure; use it only on true. TYPE_STRING has no case
// here, since addParam stores its text unconverted.
bool parse_value(int type, const char *text, ParsedValue &out, const char *&word_name)
{
  word_name = type_word(type);
  char *end = nullptr;
  switch (type)
  {
  case DataBlock::TYPE_INT:
  {
    // Base 0 reads "0x1F" as 31 and "010" as 8.
    const long v = strtol(text, &end, 0);
    out.word = uint32_t(clamp32(v));
    // The whole text must be a number; an empty text is not one.
    return end != text && *end == '\0';
  }
  case DataBlock::TYPE_REAL:
  {
    const double v = strtod(text, &end);
    out.word = float_word(float(v));
    return end != text && *end == '\0';
  }
  case DataBlock::TYPE_POINT2:
    return parse_floats(text, 2, out.words);
  case DataBlock::TYPE_POINT3:
    return parse_floats(text, 3, out.words);
  case DataBlock::TYPE_POINT4:
    return parse_floats(text, 4, out.words);
  case DataBlock::TYPE_IPOINT2:
    return parse_ints(text, 2, out.words);
  case DataBlock::TYPE_IPOINT3:
    return parse_ints(text, 3, out.words);
  case DataBlock::TYPE_BOOL:
    return parse_bool(text, out.word);
  case DataBlock::TYPE_E3DCOLOR:
    return parse_color(text, out.word);
  case DataBlock::TYPE_MATRIX:
    return parse_matrix(text, out.words);
  case DataBlock::TYPE_INT64:
  {
    // The low word goes first: 4294967298 is stored as 2 and 1.
    long long v = 0;
    const bool ok = sscanf(text, "%lld", &v) == 1;
    out.words[0] = uint32_t(uint64_t(v));
    out.words[1] = uint32_t(uint64_t(v) >> 32);
    return ok;
  }
  default:
    return false;
  }
}

// Simple types are printed from word, complex ones from w; the lambdas read w only when called, so
// a simple type never touches it. TYPE_STRING and unknown codes give an empty text.
std::string format_value(int type, uint32_t word, const uint32_t *w)
{
  char buf[320];
  buf[0] = '\0';
  auto f = [&](int i) { return double(word_float(w[i])); };
  auto d = [&](int i) { return int(int32_t(w[i])); };
  switch (type)
  {
  case DataBlock::TYPE_INT:
    snprintf(buf, sizeof(buf), "%d", int(int32_t(word)));
    break;
  case DataBlock::TYPE_REAL:
    snprintf(buf, sizeof(buf), "%g", double(word_float(word)));
    break;
  case DataBlock::TYPE_POINT2:
    snprintf(buf, sizeof(buf), "%g, %g", f(0), f(1));
    break;
  case DataBlock::TYPE_POINT3:
    snprintf(buf, sizeof(buf), "%g, %g, %g", f(0), f(1), f(2));
    break;
  case DataBlock::TYPE_POINT4:
    snprintf(buf, sizeof(buf), "%g, %g, %g, %g", f(0), f(1), f(2), f(3));
    break;
  case DataBlock::TYPE_IPOINT2:
    snprintf(buf, sizeof(buf), "%d, %d", d(0), d(1));
    break;
  case DataBlock::TYPE_IPOINT3:
    snprintf(buf, sizeof(buf), "%d, %d, %d", d(0), d(1), d(2));
    break;
  case DataBlock::TYPE_BOOL:
    return (word & 0xFF) ? "yes" : "no";
  case DataBlock::TYPE_E3DCOLOR:
    // Alpha is the top byte but is printed last, as parse_color expects: 0xFFFF8000 gives "255,
    // 128, 0, 255".
    snprintf(buf, sizeof(buf), "%d, %d, %d, %d", int((word >> 16) & 0xFF), int((word >> 8) & 0xFF),
             int(word & 0xFF), int(word >> 24));
    break;
  case DataBlock::TYPE_MATRIX:
    snprintf(buf, sizeof(buf), "[[%g, %g, %g] [%g, %g, %g] [%g, %g, %g] [%g, %g, %g]]", f(0), f(1), f(2),
             f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11));
    break;
  case DataBlock::TYPE_INT64:
    // The halves are joined as unsigned numbers, so a low word with its top bit set does not
    // spread into the high half.
    snprintf(buf, sizeof(buf), "%lld", (long long)(int64_t(uint64_t(w[0]) | uint64_t(w[1]) << 32)));
    break;
  default:
    break;
  }
  return buf;
}

} // namespace blk_internal

using namespace blk_internal;

// The record is appended only after the type check and the conversion have passed, so refused
// input adds no parameter. A null value counts as an empty text, which is valid for a string and
// an error for the other types.
int DataBlock::addParam(const char *name, int type, const char *value, int line, const char *fname)
{
  DATABLOCK_REFUSE_EMPTY_BLOCK(-1);
  G_ASSERT(nameMap);
  if (!value) value = "";
  if (!fname) fname = "<unknown>";
  const int id = addNameId(nameMap, name);
  // A null name may go on with id -1 and skips the clash check; for a given name a negative id
  // means refusal.
  if (name && id < 0) return -1;
  if (id != -1)
  {
    const int first = firstParamWithId(id);
    if (first >= 0)
    {
      const int have = params[first].type();
      const bool ints = (have == TYPE_INT || have == TYPE_INT64) && (type == TYPE_INT || type == TYPE_INT64);
      if (have != type && !ints)
      {
        reportTypeClash(name, have);
        return -1;
      }
    }
  }

  ParsedValue v;
  if (type != TYPE_STRING)
  {
    CLocaleScope c_locale;
    const char *word = nullptr;
    if (!parse_value(type, value, v, word))
    {
      DATABLOCK_REPORT(fatalIfLoadFails, "invalid %s value in line %d of '%s': '%s'", word, line, fname,
                       value);
      return -1;
    }
  }

  const int i = params.appendOne(growthStep(), id, type);
  const int words = datablock_internal::complex_words(type);
  if (type == TYPE_STRING)
    params.setStrValue(i, value);
  else if (words)
  {
    // The record keeps an index, not an address, because the table may move when it grows.
    const int first = appendComplexWords(words);
    params[i].value.i = first;
    // Three-part types reserve four words but copy only 12 bytes, so the fourth keeps the zero
    // that appendComplexWords gave it.
    memcpy(&complexParams[first], v.words,
           sizeof(uint32_t) * (type == TYPE_POINT3 || type == TYPE_IPOINT3 ? 3 : words));
  }
  else
    params[i].value.u = v.word;
  return i;
}
