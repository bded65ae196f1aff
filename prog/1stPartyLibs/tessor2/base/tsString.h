// Library text helpers: split, join, trim, replace, and the conversions between UTF-8, UTF-16 and
// other code pages.
//
// Library text is a std::string holding UTF-8 by convention (nothing checks it); UTF-16 ("wide")
// text is a std::u16string used only around a conversion. Every function here is re-entrant and
// works on the caller's strings only.
//
//   auto parts = tsSplit("a,,b", ',');        // {"a", "", "b"}
//   std::string s = tsJoin(parts, ';');        // "a;;b"
//   std::u16string w = tsUtf8ToWide("caf\xc3\xa9");
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// Code page numbers accepted by tsToNarrow/tsToWide. 0 (the "ANSI" code page) and 65001 are UTF-8
// on this system; other numbers name the code page of the same number ("CP1251", "ISO-8859-x",
// KOI8, ...).
constexpr unsigned TS_CP_ACP = 0;
constexpr unsigned TS_CP_UTF8 = 65001;

// The byte with an ASCII capital letter lower-cased; any other byte comes back as it is, whatever
// the C locale says.
inline char tsLowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Splits text at every separator byte. Every piece between two separators is kept, empty ones
// included ("a,,b" gives "a", "", "b"; ",a" gives "", "a"); a separator at the very end adds no
// empty last piece ("a," gives "a"); the empty text gives no pieces. Each piece is cut at its
// first zero byte.
std::vector<std::string> tsSplit(std::string_view text, char separator);

// tsSplit with a separator of one or more bytes. An empty separator gives the whole text as one
// piece (none for the empty text).
std::vector<std::string> tsSplitBy(std::string_view text, std::string_view separator);

// tsSplit's pieces collected in a byte-ordered set (duplicates collapse).
std::set<std::string> tsSplitToSet(std::string_view text, char separator);

// Joins the pieces in order; the separator goes before a piece only when the text built so far is
// not empty, so leading empty pieces leave no separator ("", "a" -> "a") while later ones do
// ("a", "", "b" -> "a,,b").
std::string tsJoin(const std::vector<std::string> &pieces, char separator);
std::string tsJoinSet(const std::set<std::string> &pieces, char separator);
std::string tsJoinSetBy(const std::set<std::string> &pieces, std::string_view separator);

// Copy without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string tsTrim(std::string_view text);

// Copy with every occurrence of pattern replaced, scanning left to right; the scan resumes behind
// the inserted replacement, so a replacement containing the pattern is not replaced again. An
// empty pattern replaces nothing.
std::string tsReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

// tsReplaceAll with one-byte pattern and replacement.
std::string tsReplaceChar(std::string_view text, char from, char to);

// UTF-16 to text in the given code page. Unpaired surrogates become U+FFFD; characters the code
// page cannot hold become '?'. Empty for empty input or an unknown code page.
std::string tsToNarrow(std::u16string_view text, unsigned codePage);

// Text in the given code page to UTF-16. Invalid bytes become U+FFFD. Empty for empty input or an
// unknown code page.
std::u16string tsToWide(std::string_view text, unsigned codePage);

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD). Zero units inside are converted too.
std::string tsWideToUtf8(std::u16string_view text);

// UTF-16 to the system "ANSI" code page, which is UTF-8 here.
std::string tsWideToAnsi(std::u16string_view text);

// UTF-8 to UTF-16; each byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
std::u16string tsUtf8ToWide(std::string_view text);

// UTF-8 to the "ANSI" code page through UTF-16: on this system the UTF-8 text with invalid bytes
// replaced by U+FFFD.
std::string tsUtf8ToAnsi(std::string_view text);
