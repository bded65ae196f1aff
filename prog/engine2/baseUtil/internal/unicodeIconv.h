// Character-set conversion through iconv, shared by the engine's Unicode helpers.
#pragma once

#include <stddef.h>

namespace unicode_internal
{
// iconv name of UTF-16 in the machine's byte order (char16_t units).
const char *utf16_charset();

// Character set of the environment's locale (LC_CTYPE); UTF-8 when the locale is the plain C/POSIX one
// or cannot be loaded.
const char *ansi_charset();

// Converts in_len bytes from one character set to another into out (out_cap bytes). Returns the number
// of bytes written, or -1 when the input is invalid or incomplete, the output does not fit or a
// character set is unknown. Any thread.
long convert(const char *to, const char *from, const void *in, size_t in_len, void *out, size_t out_cap);
} // namespace unicode_internal
