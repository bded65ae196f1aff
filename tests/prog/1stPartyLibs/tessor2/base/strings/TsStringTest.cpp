#include "tessor2/base/tsString.h"

#include <gtest/gtest.h>

using Pieces = std::vector<std::string>;

TEST(TsStringTest, splitKeepsInnerEmptyPiecesButNoTrailingOne)
{
  struct Case
  {
    std::string text;
    Pieces pieces;
  };
  const Case cases[] = {
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a"}},
      {",", {""}},
      {",,", {"", ""}},
      {"", {}},
      {"abc", {"abc"}},
      {std::string("a\0x,b", 5), {"a", "b"}}, // a piece is cut at its first zero byte
  };
  for (const Case &c : cases) EXPECT_EQ(tsSplit(c.text, ','), c.pieces) << "text: " << c.text;
}

TEST(TsStringTest, splitByMultiByteSeparator)
{
  EXPECT_EQ(tsSplitBy("a::b::::c::", "::"), (Pieces{"a", "b", "", "c"}));
  EXPECT_EQ(tsSplitBy("a:b", "::"), (Pieces{"a:b"}));
  EXPECT_EQ(tsSplitBy("abc", ""), (Pieces{"abc"})); // empty separator terminates
}

TEST(TsStringTest, splitToSetSortsAndCollapsesDuplicates)
{
  EXPECT_EQ(tsSplitToSet("b,a,b,,a", ','), (std::set<std::string>{"", "a", "b"}));
}

TEST(TsStringTest, joinSkipsSeparatorOnlyWhileTextIsEmpty)
{
  struct Case
  {
    Pieces pieces;
    std::string joined;
  };
  // clang-format off
  const Case cases[] = {
      {{}, ""},
      {{"", ""}, ""},
      {{"", "a"}, "a"},
      {{"a", "", "b"}, "a,,b"},
      {{"a", ""}, "a,"},
      {{"a", "b", "c"}, "a,b,c"},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(tsJoin(c.pieces, ','), c.joined);
  EXPECT_EQ(tsJoinSet({"b", "a", ""}, ','), "a,b");
  EXPECT_EQ(tsJoinSetBy({"x", "y"}, ", "), "x, y");
}

TEST(TsStringTest, splitThenJoinRoundTripsWithoutTrailingSeparator)
{
  for (const std::string text : {"a,b,c", "a,,b", ",a", "x"})
    EXPECT_EQ(tsJoin(tsSplit(text, ','), ','), text.front() == ',' ? text.substr(1) : text);
}

TEST(TsStringTest, trimRemovesOnlyBlanksAtBothEnds)
{
  EXPECT_EQ(tsTrim(" \t\r\n a b \n"), "a b");
  EXPECT_EQ(tsTrim(" \t "), "");
  EXPECT_EQ(tsTrim(""), "");
  EXPECT_EQ(tsTrim("\va\v"), "\va\v"); // vertical tab is not in the set
}

TEST(TsStringTest, replaceAllDoesNotRescanInsertedText)
{
  EXPECT_EQ(tsReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(tsReplaceAll("abab", "ab", "b"), "bb");
  EXPECT_EQ(tsReplaceAll("xyz", "q", "r"), "xyz");
  EXPECT_EQ(tsReplaceAll("aaaa", "aa", ""), "");
  EXPECT_EQ(tsReplaceAll("abc", "", "x"), "abc"); // empty pattern terminates
  EXPECT_EQ(tsReplaceChar("a\\b\\c", '\\', '/'), "a/b/c");
}

TEST(TsStringTest, utf8AndUtf16RoundTrip)
{
  const std::string text = "caf\xC3\xA9 \xD0\x96 \xF0\x9F\x98\x80"; // é, Ж, an emoji (surrogate pair)
  const std::u16string wide = tsUtf8ToWide(text);
  EXPECT_EQ(wide, u"caf\u00E9 \u0416 \U0001F600");
  EXPECT_EQ(tsWideToUtf8(wide), text);
  EXPECT_EQ(tsUtf8ToWide(std::string("a\0b", 3)), std::u16string(u"a\0b", 3)); // zero units convert too
  EXPECT_EQ(tsWideToUtf8(u""), "");
}

TEST(TsStringTest, invalidUtf8BecomesReplacementCharacters)
{
  struct Case
  {
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                               // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
      {"\xE2\x82"
       "x",
       u"\uFFFD\uFFFDx"},
  };
  for (const Case &c : cases) EXPECT_EQ(tsUtf8ToWide(c.bytes), c.wide);
  // Unpaired surrogates on the way back.
  EXPECT_EQ(tsWideToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(tsUtf8ToAnsi("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(TsStringTest, otherCodePagesGoThroughIconv)
{
  // Windows-1251 "Привет" and back.
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  EXPECT_EQ(tsToWide(cp1251, 1251), u"\u041F\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(tsToNarrow(u"\u041F\u0440\u0438\u0432\u0435\u0442", 1251), cp1251);
  // A character the code page lacks becomes '?', the rest is kept.
  EXPECT_EQ(tsToNarrow(u"a\u4E2Db", 1252), "a?b");
  EXPECT_EQ(tsToNarrow(u"\u00E9", 28591), "\xE9"); // ISO-8859-1
  // Byte 0x98 is undefined in Windows-1251.
  EXPECT_EQ(tsToWide("a\x98", 1251), u"a\uFFFD");
  // The "ANSI" code page and 65001 are UTF-8.
  EXPECT_EQ(tsToNarrow(u"\u00E9", TS_CP_ACP), "\xC3\xA9");
  EXPECT_EQ(tsToWide("\xC3\xA9", TS_CP_UTF8), u"\u00E9");
  EXPECT_EQ(tsToWide("abc", 99999), u""); // unknown code page
  EXPECT_EQ(tsToNarrow(u"", 1251), "");
}
