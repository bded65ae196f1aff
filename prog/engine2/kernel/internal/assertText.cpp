/*
 * Builds the single line of text that describes a failed check. Null parts become empty strings,
 * and with escape set the three parts pass through escape_percent into stack buffers, so that a
 * later formatting pass prints them literally.
 */
#include "engine2/kernel/internal/assertText.h"

#include <stdio.h>

namespace
{
constexpr int PART_SIZE = 512;

// Copies text doubling every '%' (cut at size - 1, never between the two characters of a pair).
const char *escape_percent(char *out, int size, const char *text)
{
  int n = 0;
  for (const char *p = text; *p && n < size - 1; p++)
  {
    if (*p == '%')
    {
      // With size 512, a '%' met at n = 510 is dropped: one slot is left before the terminator,
      // and half a pair would start a conversion.
      if (n >= size - 2) break;
      out[n++] = '%';
    }
    out[n++] = *p;
  }
  out[n] = 0;
  return out;
}
} // namespace

int format_assert_text(char *buf, int size, bool verify, const char *file, int line, const char *func,
                       const char *expr, const char *fmt, bool escape)
{
  if (!file) file = "";
  if (!func) func = "";
  if (!expr) expr = "";
  char fileText[PART_SIZE], funcText[PART_SIZE], exprText[PART_SIZE];
  if (escape)
  {
    file = escape_percent(fileText, PART_SIZE, file);
    func = escape_percent(funcText, PART_SIZE, func);
    expr = escape_percent(exprText, PART_SIZE, expr);
  }
  return snprintf(buf, size_t(size > 0 ? size : 0), "%s failed in %s:%d,%s() :\n\"%s\"%s%s\n",
                  verify ? "verify" : "assert", file, line, func, expr, fmt ? "\n\n" : "", fmt ? fmt : "");
}
