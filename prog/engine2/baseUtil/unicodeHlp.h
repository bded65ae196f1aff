// Conversions between UTF-8, UTF-16 (char16_t) and the ANSI code page.
//
// Engine text is UTF-8; UTF-16 is only used where an interface needs it. The ANSI code page is the
// character set of the environment's locale (LC_CTYPE from the environment); the plain C/POSIX locale
// counts as UTF-8. Invalid input (malformed or overlong UTF-8, encoded or unpaired surrogates, values
// above U+10FFFF) makes a conversion fail; nothing is replaced silently.
//
// Narrow paths: engine functions that take a path (rename_file, mkdirRecursive, the file layer) pass
// its bytes unchanged to the kernel, so UTF-8 names work and names in another character set still
// find their files.
#pragma once

#include "engine2/baseUtil/tab.h"

// Converts the zero-terminated UTF-8 text, terminator included, into buf (capacity in UTF-16 units).
// Returns buf, or null when the text is null or invalid or the buffer is too small.
char16_t *utf8_to_wide_buf(const char *utf8, char16_t *buf, int capacity);

// Converts len bytes of UTF-8 (a negative len: up to the terminator) into buf and returns the number of
// UTF-16 units converted. A len of 0 writes an empty text (when capacity > 0) and returns 0; invalid
// input or a buffer too small returns 0 with an empty text. The result is terminated after the converted
// units, or in the last place (replacing the last unit) when they filled the buffer exactly.
int utf8_to_wide_n(const char *utf8, int len, char16_t *buf, int capacity);

// Converts the zero-terminated UTF-16 text, terminator included, into buf (capacity in bytes).
// Returns buf, or null when the text is null or invalid or the buffer is too small.
char *wide_to_utf8_buf(const char16_t *wide, char *buf, int capacity);

// Converts UTF-8 into dest (resized to len + 1 units through its own allocator) and terminates it.
// A negative len means the text is zero-terminated; otherwise it ends at len bytes or at an earlier zero
// byte. Returns dest's data, or null for an empty text. Invalid UTF-8 leaves an empty text in dest.
char16_t *convert_utf8_to_u16_buf(Tab<char16_t> &dest, const char *utf8, int len);

// Converts text between UTF-8 and the ANSI code page through UTF-16: direction < 1 converts UTF-8 to
// ANSI, otherwise ANSI to UTF-8. Returns buf's data: the converted text, or an empty text when the text
// is null or cannot be converted.
char *convert_codepage(const char *text, Tab<char> &buf, int direction);
