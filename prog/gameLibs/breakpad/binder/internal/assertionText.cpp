/*
 * Fills the fixed-size UTF-16 assertion record of a fatal-error dump from UTF-8 text.
 * make_assertion_text shortens the error text with fatal_error_expression and passes each string
 * through put_field, which zeroes the field first, so a short or unconvertible text leaves zeros.
 */
#include "gameLibs/breakpad/binder/internal/assertionText.h"

#include "engine2/baseUtil/unicodeHlp.h"

#include <string.h>

namespace breakpad::detail
{
namespace
{
void put_field(char16_t (&field)[minidump::ASSERTION_TEXT_UNITS], const std::string &text)
{
  memset(field, 0, sizeof(field));
  Tab<char16_t> wide;
  const char16_t *w = convert_utf8_to_u16_buf(wide, text.c_str(), int(text.size()));
  if (!w) return;
  int n = 0;
  while (w[n] && n < minidump::ASSERTION_TEXT_UNITS) n++;
  // A cut between the two halves of a surrogate pair would leave half a character.
  if (n == minidump::ASSERTION_TEXT_UNITS && w[n] && w[n - 1] >= 0xD800 && w[n - 1] < 0xDC00) n--;
  memcpy(field, w, sizeof(char16_t) * size_t(n));
}
} // namespace

std::string fatal_error_expression(const char *error_text)
{
  std::string text = error_text ? error_text : "";
  size_t comma = text.find(',');
  if (comma == std::string::npos) return text;
  // Searches backwards from the comma: "src/a.cpp:12, bad x/y" gives "a.cpp:12, bad x/y", as the
  // later '/' is not considered.
  size_t sep = text.find_last_of("/\\", comma);
  return sep == std::string::npos ? text : text.substr(sep + 1);
}

void make_assertion_text(const char *error_text, const char *file, int line, AssertionText &out)
{
  put_field(out.expression, fatal_error_expression(error_text));
  put_field(out.function, file ? file : "");
  memset(out.file, 0, sizeof(out.file));
  out.line = uint32_t(line);
  out.type = 0;
}
} // namespace breakpad::detail
