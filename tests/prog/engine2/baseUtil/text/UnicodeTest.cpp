#include "engine2/baseUtil/unicodeHlp.h"
#include "support/TestTempDir.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace
{
// The ANSI code page follows the environment's locale; these tests expect a UTF-8 one.
const bool utf8_locale_set = (setenv("LC_ALL", "C.UTF-8", 1), true);

const char *native_utf16()
{
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

std::string u16_bytes(const std::u16string &s)
{
  return std::string((const char *)s.data(), s.size() * 2);
}

std::u16string u16_from_bytes(const std::string &b)
{
  std::u16string s(b.size() / 2, u'\0');
  memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// Runs the iconv program over the bytes; nullopt when it refuses them.
std::optional<std::string> run_iconv(const char *from, const char *to, const std::string &bytes)
{
  TestTempDir dir;
  const std::string in = dir / "in", out = dir / "out";
  std::ofstream(in, std::ios::binary) << bytes;
  if (testRunProgram({"iconv", "-f", from, "-t", to, in}, out) != 0) return std::nullopt;
  std::ifstream f(out, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::optional<std::u16string> ours_to_u16(const std::string &utf8)
{
  char16_t buf[64];
  if (!utf8_to_wide_buf(utf8.c_str(), buf, 64)) return std::nullopt;
  return std::u16string(buf);
}

std::optional<std::string> ours_to_utf8(const std::u16string &wide)
{
  char buf[128];
  if (!wide_to_utf8_buf(wide.c_str(), buf, sizeof(buf))) return std::nullopt;
  return std::string(buf);
}

struct Utf8Case
{
  const char *name;
  std::string utf8;
  std::optional<std::u16string> utf16; // nullopt: the bytes are not valid UTF-8
};

const Utf8Case utf8_cases[] = {
    {"empty", "", u""},
    {"ascii", "abc", u"abc"},
    {"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
    {"euro", "\xE2\x82\xAC", u"\u20AC"},
    {"lastBmp", "\xEF\xBF\xBF", u"\uFFFF"},
    {"emojiPair", "x\xF0\x9F\x98\x80y", std::u16string{u'x', 0xD83D, 0xDE00, u'y'}},
    {"lastPlane", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
    {"overlongSlash", "\xC0\xAF", std::nullopt},
    {"overlong3", "\xE0\x80\xAF", std::nullopt},
    {"encodedSurrogate", "\xED\xA0\x80", std::nullopt},
    {"aboveMax", "\xF4\x90\x80\x80", std::nullopt},
    {"truncated", "\xE2\x82", std::nullopt},
    {"truncatedAtEnd", "ab\xC3", std::nullopt},
    {"loneContinuation", "a\x80z", std::nullopt},
    {"byteFF", "\xFF", std::nullopt},
    {"fiveBytes", "\xF8\x88\x80\x80\x80", std::nullopt},
};
} // namespace

TEST(UnicodeTest, utf8ToUtf16MatchesTableAndIconv)
{
  for (const Utf8Case &c : utf8_cases)
  {
    std::optional<std::u16string> ours = ours_to_u16(c.utf8);
    EXPECT_EQ(ours, c.utf16) << c.name;
    std::optional<std::string> tool = run_iconv("UTF-8", native_utf16(), c.utf8);
    std::optional<std::u16string> tool16 = tool ? std::optional(u16_from_bytes(*tool)) : std::nullopt;
    EXPECT_EQ(ours, tool16) << c.name << ": differs from the iconv program";
  }
}

TEST(UnicodeTest, utf16ToUtf8RoundTripsAndRefusesBrokenSurrogates)
{
  for (const Utf8Case &c : utf8_cases)
  {
    if (c.utf16)
    {
      EXPECT_EQ(ours_to_utf8(*c.utf16), c.utf8) << c.name;
    }
  }

  const std::u16string broken[] = {
      {0xD800, u'A'},       // high surrogate without its pair
      {u'a', 0xDC00},       // low surrogate alone
      {0xDE00, 0xD83D},     // pair in the wrong order
      {u'a', u'b', 0xD83D}, // high surrogate at the end
  };
  for (const std::u16string &w : broken)
  {
    EXPECT_EQ(ours_to_utf8(w), std::nullopt);
    EXPECT_EQ(run_iconv(native_utf16(), "UTF-8", u16_bytes(w)), std::nullopt)
        << "the iconv program accepts it";
  }
}

TEST(UnicodeTest, bufferConversionsNeedRoomForTheTerminator)
{
  char16_t wbuf[8];
  EXPECT_EQ(utf8_to_wide_buf("abcdef", wbuf, 4), nullptr);
  EXPECT_EQ(utf8_to_wide_buf("abcdef", wbuf, 6), nullptr); // six letters but no room for the terminator
  EXPECT_EQ(utf8_to_wide_buf("abcdef", wbuf, 7), wbuf);
  EXPECT_EQ(std::u16string(wbuf), u"abcdef");
  EXPECT_EQ(utf8_to_wide_buf(nullptr, wbuf, 8), nullptr);

  char buf[8];
  EXPECT_EQ(wide_to_utf8_buf(u"\u20AC\u20AC", buf, 6), nullptr); // 6 bytes of text + terminator
  EXPECT_EQ(wide_to_utf8_buf(u"\u20AC\u20AC", buf, 7), buf);
  EXPECT_STREQ(buf, "\xE2\x82\xAC\xE2\x82\xAC");
  EXPECT_EQ(wide_to_utf8_buf(nullptr, buf, 8), nullptr);
}

TEST(UnicodeTest, utf8ToWideNCountsAndTerminates)
{
  struct Case
  {
    const char *name;
    const char *utf8;
    int len, capacity;
    int expected_count;
    std::u16string expected_text;
  } cases[] = {
      {"prefix", "abcdef", 2, 8, 2, u"ab"},
      {"zeroLength", "abc", 0, 8, 0, u""},
      {"wholeText", "abc", -1, 8, 3, u"abc"},
      {"pairCountsTwo", "\xF0\x9F\x98\x80", 4, 8, 2, std::u16string{0xD83D, 0xDE00}},
      // Exactly filling the buffer: the terminator takes the last place.
      {"fillsBuffer", "abcd", 4, 4, 4, u"abc"},
      {"tooSmall", "abcde", 5, 4, 0, u""},
      {"invalid", "a\xFFz", 3, 8, 0, u""},
      // An embedded zero byte inside the given length is converted like any other character.
      {"embeddedZero", "a\0b", 3, 8, 3, std::u16string{u'a', 0, u'b'}},
  };
  for (const Case &c : cases)
  {
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    int n = utf8_to_wide_n(c.utf8, c.len, buf, c.capacity);
    EXPECT_EQ(n, c.expected_count) << c.name;
    size_t shown = c.expected_text.size();
    EXPECT_EQ(std::u16string(buf, shown), c.expected_text) << c.name;
    EXPECT_EQ(buf[shown], 0) << c.name << ": not terminated after the text";
  }

  char16_t untouched[2] = {u'#', u'#'};
  EXPECT_EQ(utf8_to_wide_n("", 0, untouched, 0), 0);
  EXPECT_EQ(untouched[0], u'#'); // no capacity: nothing written, not even a terminator
}

TEST(UnicodeTest, convertUtf8ToU16BufStopsAtLengthOrZero)
{
  Tab<char16_t> tab;
  char16_t *r = convert_utf8_to_u16_buf(tab, "ab\0cd", 5);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, tab.data);
  EXPECT_EQ(std::u16string(r), u"ab");
  EXPECT_EQ(tab.size(), 3); // the text's length + 1

  r = convert_utf8_to_u16_buf(tab, "x\xD0\x96yz", 3);
  EXPECT_EQ(std::u16string(r), u"x\u0416");
  r = convert_utf8_to_u16_buf(tab, "\xF0\x9F\x98\x80!", -1);
  EXPECT_EQ(std::u16string(r), (std::u16string{0xD83D, 0xDE00, u'!'}));

  EXPECT_EQ(convert_utf8_to_u16_buf(tab, "", -1), nullptr);
  EXPECT_EQ(convert_utf8_to_u16_buf(tab, "abc", 0), nullptr);
  EXPECT_EQ(convert_utf8_to_u16_buf(tab, "\0abc", 4), nullptr);

  // Invalid UTF-8 leaves an empty text rather than a partial or garbage one.
  r = convert_utf8_to_u16_buf(tab, "ok\xC0\xAF", -1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 0);
}

TEST(UnicodeTest, convertCodepageBetweenUtf8AndLocaleCharset)
{
  ASSERT_TRUE(utf8_locale_set);
  Tab<char> tab;
  const char *cyr = "\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80";
  for (int direction : {0, 1})
  {
    EXPECT_STREQ(convert_codepage(cyr, tab, direction), cyr) << direction;
    EXPECT_EQ(tab.size(), 3 * 7); // three bytes per UTF-16 unit: 3 letters, blank, a pair, terminator
    EXPECT_STREQ(convert_codepage("plain", tab, direction), "plain");
    // Null text and bytes the source character set does not have give an empty text.
    EXPECT_STREQ(convert_codepage(nullptr, tab, direction), "");
    EXPECT_STREQ(convert_codepage("bad\xC0\xAF", tab, direction), "");
    EXPECT_STREQ(convert_codepage("", tab, direction), "");
  }
}
