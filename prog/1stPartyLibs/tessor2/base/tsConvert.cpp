// Conversions between UTF-8, UTF-16 and other code pages (through iconv).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iconv.h>

#include "tessor2/base/internal/tsUnicode.h"
#include "tessor2/base/tsString.h"

namespace
{

bool isUtf8CodePage(unsigned codePage)
{
  // The "ANSI", OEM, Mac and thread code pages all mean the system's UTF-8 here.
  return codePage == TS_CP_UTF8 || codePage <= 3;
}

// The iconv name of a numbered code page; empty when there is none.
std::string iconvName(unsigned codePage)
{
  switch (codePage)
  {
  case 1200:
    return "UTF-16LE";
  case 1201:
    return "UTF-16BE";
  case 20127:
    return "ASCII";
  case 20866:
    return "KOI8-R";
  case 21866:
    return "KOI8-U";
  case 20932:
    return "EUC-JP";
  case 51949:
    return "EUC-KR";
  case 54936:
    return "GB18030";
  case 65000:
    return "UTF-7";
  default:
    break;
  }
  char name[32];
  if ((codePage >= 28591 && codePage <= 28599) || codePage == 28603 || codePage == 28605)
    std::snprintf(name, sizeof(name), "ISO-8859-%u", codePage - 28590);
  else
    std::snprintf(name, sizeof(name), "CP%u", codePage);
  return name;
}

// Runs iconv over the whole input. An input sequence that cannot be converted is skipped (by
// the number of bytes skipLength gives for the rest of the input) and replaced by `replacement`
// (already in the target encoding). Empty when the conversion cannot be opened.
template <class SkipLength>
std::string iconvAll(const char *to, const char *from, std::string_view input, SkipLength skipLength,
                     std::string_view replacement)
{
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  char buffer[4096];
  char *in = const_cast<char *>(input.data());
  size_t inLeft = input.size();
  bool flushed = false;
  while (!flushed)
  {
    char *dst = buffer;
    size_t dstLeft = sizeof(buffer);
    size_t r;
    if (inLeft)
      r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    else
    {
      r = iconv(cd, nullptr, nullptr, &dst, &dstLeft); // shift sequences of stateful encodings
      flushed = r != static_cast<size_t>(-1);
    }
    out.append(buffer, dst - buffer);
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if ((errno == EILSEQ || errno == EINVAL) && inLeft)
    {
      const size_t skip = std::min(std::max<size_t>(1, skipLength(std::string_view(in, inLeft))), inLeft);
      in += skip;
      inLeft -= skip;
      out.append(replacement);
      continue;
    }
    out.clear();
    break;
  }
  iconv_close(cd);
  return out;
}

} // namespace

std::string tsWideToUtf8(std::u16string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
  {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
    {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = ts_internal::kReplacementChar; // unpaired surrogate
    ts_internal::appendUtf8(out, cp);
  }
  return out;
}

std::u16string tsUtf8ToWide(std::string_view text)
{
  std::u16string out;
  out.reserve(text.size());
  ts_internal::Utf16Reader reader(text);
  while (!reader.done()) out += reader.next();
  return out;
}

std::string tsWideToAnsi(std::u16string_view text)
{
  return tsWideToUtf8(text);
}

std::string tsUtf8ToAnsi(std::string_view text)
{
  return tsWideToAnsi(tsUtf8ToWide(text));
}

std::string tsToNarrow(std::u16string_view text, unsigned codePage)
{
  if (isUtf8CodePage(codePage)) return tsWideToUtf8(text);
  if (text.empty()) return {};
  const std::string name = iconvName(codePage);
  // Through UTF-8, so unpaired surrogates are already replaced; a character the code page cannot
  // hold becomes '?' (the system converter's default), skipping its whole UTF-8 sequence.
  const std::string question = iconvAll(
      name.c_str(), "UTF-8", "?", [](std::string_view) { return 1; }, "");
  return iconvAll(
      name.c_str(), "UTF-8", tsWideToUtf8(text),
      [](std::string_view rest)
      {
        size_t next = 0;
        ts_internal::decodeUtf8(rest, next);
        return next;
      },
      question);
}

std::u16string tsToWide(std::string_view text, unsigned codePage)
{
  if (isUtf8CodePage(codePage)) return tsUtf8ToWide(text);
  if (text.empty()) return {};
  const std::string name = iconvName(codePage);
  // U+FFFD in UTF-16LE for every byte the code page does not define.
  const std::string bytes = iconvAll(
      "UTF-16LE", name.c_str(), text, [](std::string_view) { return 1; }, std::string_view("\xFD\xFF", 2));
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}
