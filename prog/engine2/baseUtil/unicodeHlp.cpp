#include "engine2/baseUtil/unicodeHlp.h"

#include "engine2/baseUtil/internal/unicodeIconv.h"
#include "engine2/kernel/debug.h"

#include <string.h>
#include <string>

using unicode_internal::ansi_charset;
using unicode_internal::convert;
using unicode_internal::utf16_charset;

namespace
{
// Bytes of the given character set -> UTF-16 units; -1 on failure.
int bytes_to_u16(const char *from, const char *src, size_t len, char16_t *dst, int cap)
{
  if (cap <= 0) return len == 0 ? 0 : -1;
  long n = convert(utf16_charset(), from, src, len, dst, (size_t)cap * sizeof(char16_t));
  return n < 0 ? -1 : int(n / (long)sizeof(char16_t));
}

int utf8_to_u16(const char *src, size_t len, char16_t *dst, int cap)
{
  return bytes_to_u16("UTF-8", src, len, dst, cap);
}

// UTF-16 units -> bytes of the given character set; -1 on failure.
int u16_to_bytes(const char *to, const char16_t *src, size_t units, char *dst, int cap)
{
  if (cap <= 0) return units == 0 ? 0 : -1;
  long n = convert(to, utf16_charset(), src, units * sizeof(char16_t), dst, (size_t)cap);
  return n < 0 ? -1 : int(n);
}
} // namespace

char16_t *utf8_to_wide_buf(const char *utf8, char16_t *buf, int capacity)
{
  if (!utf8 || !buf) return nullptr;
  return utf8_to_u16(utf8, strlen(utf8) + 1, buf, capacity) < 0 ? nullptr : buf;
}

int utf8_to_wide_n(const char *utf8, int len, char16_t *buf, int capacity)
{
  if (!buf || capacity <= 0) return 0;
  if (!utf8)
    len = 0;
  else if (len < 0)
    len = (int)strlen(utf8);
  int cnt = len > 0 ? utf8_to_u16(utf8, (size_t)len, buf, capacity) : 0;
  if (cnt < 0) cnt = 0;
  // A result that fills the buffer loses its last unit to the terminator.
  buf[cnt < capacity ? cnt : capacity - 1] = 0;
  return cnt;
}

char *wide_to_utf8_buf(const char16_t *wide, char *buf, int capacity)
{
  if (!wide || !buf) return nullptr;
  size_t units = std::char_traits<char16_t>::length(wide) + 1;
  return u16_to_bytes("UTF-8", wide, units, buf, capacity) < 0 ? nullptr : buf;
}

char16_t *convert_utf8_to_u16_buf(Tab<char16_t> &dest, const char *utf8, int len)
{
  if (!utf8) return nullptr;
  len = len < 0 ? (int)strlen(utf8) : (int)strnlen(utf8, (size_t)len);
  if (len == 0) return nullptr;
  // UTF-8 never needs more UTF-16 units than bytes, so len + 1 always holds the text and its terminator.
  dest.resize(len + 1);
  int used = utf8_to_u16(utf8, (size_t)len, dest.data, len);
  if (used < 0) used = 0;
  // clang-format off
  G_ASSERT(used<=len);
  // clang-format on
  dest[used] = 0;
  return dest.data;
}

char *convert_codepage(const char *text, Tab<char> &buf, int direction)
{
  const char *from = direction < 1 ? "UTF-8" : ansi_charset();
  const char *to = direction < 1 ? ansi_charset() : "UTF-8";

  buf.resize(1);
  buf[0] = 0;
  if (!text) return buf.data;

  // Through UTF-16: two units per byte is more than any character set needs, plus the terminator.
  size_t len = strlen(text);
  std::u16string wide(2 * len + 1, u'\0');
  int units = len ? bytes_to_u16(from, text, len, wide.data(), (int)wide.size()) : 0;
  if (units < 0) return buf.data;
  wide[units] = 0;

  // Three bytes per UTF-16 unit (terminator included) hold the UTF-8 form of any text; other locale
  // character sets (GB18030) may take four.
  int per_unit = strcmp(to, "UTF-8") == 0 ? 3 : 4;
  buf.resize((units + 1) * per_unit);
  int n = u16_to_bytes(to, wide.data(), (size_t)units + 1, buf.data, (int)buf.size());
  if (n < 0)
  {
    buf.resize(1);
    buf[0] = 0;
  }
  return buf.data;
}
