// UTF-8 / UTF-16 decoding and encoding helpers and the case folding used by path comparison and masks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ts_internal
{

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one code point of UTF-8 at text[pos] and advances pos. A byte that does not start a
// valid, shortest-form sequence of a scalar value yields U+FFFD and advances by one byte.
char32_t decodeUtf8(std::string_view text, size_t &pos);

// Appends the UTF-8 bytes of code point cp (at most 0x10FFFF; surrogates are encoded like any other
// value, so callers replace them first).
void appendUtf8(std::string &out, char32_t cp);

// Reads UTF-8 text as a sequence of UTF-16 code units without building the UTF-16 string.
class Utf16Reader
{
public:
  explicit Utf16Reader(std::string_view text) : text_(text) {}
  bool done() const { return pending_ == 0 && pos_ >= text_.size(); }
  // Next code unit; only valid when !done().
  char16_t next();

private:
  std::string_view text_;
  size_t pos_ = 0;
  char16_t pending_ = 0; // low surrogate still to be returned
};

// Lower-cases one UTF-16 code unit by the Unicode mapping of the system's C.UTF-8 locale
// (ASCII-only if that locale is missing). Surrogates come back unchanged.
char16_t lowerUnit(char16_t unit);

} // namespace ts_internal
