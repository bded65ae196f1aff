#include "engine2/baseUtil/internal/unicodeIconv.h"

#include <bit>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string.h>
#include <string>

namespace unicode_internal
{
const char *utf16_charset()
{
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

const char *ansi_charset()
{
  // Read from the environment without touching the process locale, once.
  static const std::string charset = []
  {
    std::string cs;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", (locale_t)0))
    {
      cs = nl_langinfo_l(CODESET, loc);
      freelocale(loc);
    }
    // The C/POSIX locale reports 7-bit ASCII; engine text is UTF-8, so that locale counts as UTF-8.
    if (cs.empty() || cs == "ANSI_X3.4-1968" || cs == "ASCII") cs = "UTF-8";
    return cs;
  }();
  return charset.c_str();
}

long convert(const char *to, const char *from, const void *in, size_t in_len, void *out, size_t out_cap)
{
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return -1;
  char *src = const_cast<char *>(static_cast<const char *>(in));
  char *dst = static_cast<char *>(out);
  size_t src_left = in_len, dst_left = out_cap;
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  // Flush any shift state; stateless encodings write nothing here.
  if (r != (size_t)-1) r = iconv(cd, nullptr, nullptr, &dst, &dst_left);
  iconv_close(cd);
  if (r == (size_t)-1 || src_left != 0) return -1;
  return (long)(out_cap - dst_left);
}
} // namespace unicode_internal
