#include "tessor2/base/tsParserNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tsparser_internal
{
namespace
{
// from_chars leaves the value untouched when it is out of range; estimate whether the number is too
// large or too small from the position of its first significant digit and its exponent.
double outOfRange(std::string_view s, bool neg)
{
  size_t i = 0;
  long long magnitude = 0; // decimal exponent of the first significant digit, plus one
  bool seenPoint = false, seenSignificant = false;
  long long intDigits = 0, leadingFracZeros = 0;
  for (; i < s.size(); ++i)
  {
    char c = s[i];
    if (c == '.' && !seenPoint)
      seenPoint = true;
    else if (isDigit(c))
    {
      if (c != '0') seenSignificant = true;
      if (!seenPoint && seenSignificant)
        ++intDigits;
      else if (seenPoint && !seenSignificant)
        ++leadingFracZeros;
    }
    else
      break;
  }
  magnitude = intDigits > 0 ? intDigits : -leadingFracZeros;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
  {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    long long e = 0;
    for (; i < s.size() && isDigit(s[i]); ++i)
      if (e < 1000000000) e = e * 10 + (s[i] - '0');
    magnitude += eneg ? -e : e;
  }
  double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return neg ? -v : v;
}
} // namespace

int64_t leadingInt(std::string_view text)
{
  size_t i = 0, n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  bool neg = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  // Accumulate toward the limit of the sign and stop there instead of overflowing.
  const uint64_t limit = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t v = 0;
  for (; i < n && isDigit(text[i]); ++i)
  {
    unsigned d = unsigned(text[i] - '0');
    if (v > (limit - d) / 10)
    {
      v = limit;
      break;
    }
    v = v * 10 + d;
  }
  return neg ? int64_t(0 - v) : int64_t(v);
}

double leadingDouble(std::string_view text)
{
  size_t i = 0, n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  bool neg = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  const char *first = text.data() + i, *last = text.data() + n;
  if (first < last && (*first == '-' || *first == '+')) return 0; // a second sign: no number
  double v = 0;
  std::from_chars_result r;
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))
    r = std::from_chars(first + 2, last, v, std::chars_format::hex);
  else
    r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range)
    return outOfRange(std::string_view(first, size_t(last - first)), neg);
  if (r.ec != std::errc()) return 0; // no number
  return neg ? -v : v;
}
} // namespace tsparser_internal
