/*
 * Converts between UTF-8 bytes, code points and UTF-16 units, and lower-cases single units.
 * Utf16Reader pulls code points through decodeUtf8 and hands out those above U+FFFF as two
 * surrogates, keeping the second in pending_ for the next call. Malformed input turns into U+FFFD
 * one byte at a time, so decoding moves forward on any input. lowerUnit reads a table that is
 * filled on first use.
 */
#include "tessor2/base/internal/tsUnicode.h"

#include <array>
#include <locale.h>
#include <memory>
#include <wctype.h>

namespace ts_internal
{

void appendUtf8(std::string &out, char32_t cp)
{
  if (cp < 0x80)
    out += static_cast<char>(cp);
  else if (cp < 0x800)
  {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else if (cp < 0x10000)
  {
    // U+20AC, for example, becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  else
  {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t decodeUtf8(std::string_view text, size_t &pos)
{
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // pos must be inside the text; there is no check for its end here.
  const unsigned char lead = byte(pos);
  if (lead < 0x80)
  {
    ++pos;
    return lead;
  }
  int extra;
  char32_t cp;
  // Smallest value that needs this length: E0 80 80 decodes to 0, below 0x800, and is rejected as
  // overlong.
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF)
  {
    extra = 1;
    cp = lead & 0x1F;
    minimum = 0x80;
  }
  else if (lead >= 0xE0 && lead <= 0xEF)
  {
    extra = 2;
    cp = lead & 0x0F;
    minimum = 0x800;
  }
  else if (lead >= 0xF0 && lead <= 0xF4)
  {
    extra = 3;
    cp = lead & 0x07;
    minimum = 0x10000;
  }
  else
  {
    ++pos;
    return kReplacementChar;
  }
  if (pos + extra >= text.size()) // truncated sequence
  {
    ++pos;
    return kReplacementChar;
  }
  for (int i = 1; i <= extra; ++i)
  {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80)
    {
      // Skipping only the lead byte keeps the next character: E2 41 42 gives U+FFFD, then 'A' and
      // 'B'.
      ++pos;
      return kReplacementChar;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, UTF-16 surrogates and values above U+10FFFF are not characters.
  if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
  {
    ++pos;
    return kReplacementChar;
  }
  pos += extra + 1;
  return cp;
}

char16_t Utf16Reader::next()
{
  // Zero can mean "nothing pending" because a low surrogate is at least 0xDC00.
  if (pending_)
  {
    const char16_t low = pending_;
    pending_ = 0;
    return low;
  }
  const char32_t cp = decodeUtf8(text_, pos_);
  if (cp < 0x10000) return static_cast<char16_t>(cp);
  // U+1F600 leaves v = 0xF600, which gives the pair D83D DE00.
  const char32_t v = cp - 0x10000;
  pending_ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  return static_cast<char16_t>(0xD800 + (v >> 10));
}

namespace
{

// The whole BMP mapping, built once: comparisons fold every unit of both paths.
struct LowerTable
{
  std::array<char16_t, 0x10000> map;

  LowerTable()
  {
    // A named locale keeps the folding independent of the one the process has set.
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (unsigned u = 0; u < 0x10000; ++u)
    {
      char16_t lower = static_cast<char16_t>(u);
      if (u >= 0xD800 && u <= 0xDFFF)
        ; // surrogate halves have no case
      else if (loc)
      {
        const wint_t l = towlower_l(static_cast<wint_t>(u), loc);
        if (l < 0x10000) // a mapping out of the BMP cannot replace one unit
          lower = static_cast<char16_t>(l);
      }
      else if (u >= 'A' && u <= 'Z')
        lower = static_cast<char16_t>(u + 32);
      map[u] = lower;
    }
    if (loc) freelocale(loc);
  }
};

const LowerTable &lowerTable()
{
  // Initialisation of a local static is thread-safe, so threads folding for the first time
  // together build one table; its 128 KiB live on the heap.
  static const std::unique_ptr<LowerTable> table = std::make_unique<LowerTable>();
  return *table;
}

} // namespace

char16_t lowerUnit(char16_t unit)
{
  return lowerTable().map[unit];
}

} // namespace ts_internal
