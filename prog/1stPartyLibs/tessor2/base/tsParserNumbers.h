// Locale-independent number conversions shared by the value tree, the JSON reader and the answer
// readers of the account session.
#pragma once

#include <cstdint>
#include <string_view>

namespace tsparser_internal
{
// The blanks the readers skip (space, tab, line feed, vertical tab, form feed, carriage return) and
// the decimal digits, by byte value, whatever the C locale says.
inline bool isBlank(char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Leading decimal integer of a text: blanks, then an optional sign, then digits up to the first other
// byte; no digits gives 0. The result is clamped to the signed 64-bit range.
int64_t leadingInt(std::string_view text);

// Leading decimal floating-point number of a text: blanks, an optional sign, then a decimal number with
// optional fraction and exponent (or inf / nan); no number gives 0. Too large gives +-infinity, too
// small +-0. Independent of the C locale, so a ',' decimal separator of the user's locale never applies.
double leadingDouble(std::string_view text);
} // namespace tsparser_internal
