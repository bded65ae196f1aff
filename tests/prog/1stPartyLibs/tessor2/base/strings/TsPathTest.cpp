#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsString.h"

#include <gtest/gtest.h>

namespace
{

struct Case
{
  std::string in;
  std::string out;
};

} // namespace

TEST(TsPathTest, normalizeTable)
{
  const Case cases[] = {
      {"", ""},
      {"C:", "C:/"},
      {"C:/", "C:/"},
      {"C:\\", "C:/"},
      {"C:/dir/", "C:/dir"},
      {"C:\\dir\\", "C:/dir"},
      {"/", "/"}, // the root keeps its separator
      {"\\", "/"},
      {"//", "/"}, // only one trailing separator goes
      {"a//", "a/"},
      {"./", "."},
      {".\\", "."},
      {"./a/", "a"},
      {".\\.\\a", "./a"}, // the leading "./" goes only once
      {"./", "."},
      {"a//b", "a//b"}, // inner doubled separators stay
      {"a/./b/../c", "a/./b/../c"},
      {"1:", "1:"}, // not a drive letter
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(tsPathInit(c.in), c.out) << "in: " << c.in;
    std::string twice = tsPathInit(c.out);
    EXPECT_EQ(tsPathInit(twice), twice) << "not stable: " << c.in;
  }
  std::string p = "x/y/";
  tsPathSet(p, p); // same object: only normalised
  EXPECT_EQ(p, "x/y");
  tsPathSet(p, "D:");
  EXPECT_EQ(p, "D:/");
}

TEST(TsPathTest, joinTable)
{
  struct JoinCase
  {
    std::string first, second, out;
  };
  // clang-format off
  const JoinCase cases[] = {
      {"a/", "", "a/"}, // empty component: not even normalised
      {"C:/", "x", "C:/x"},
      {"C:", "x", "C:/x"},
      {"/", "x", "/x"},
      {"a", "/b", "a//b"}, // a leading separator doubles
      {"a", "b/", "a/b"},
      {"", "b\\c", "b/c"},
      {"a\\", "b", "a/b"},
      {"/games", "/abs", "/games//abs"}, // an absolute component is not special
  };
  // clang-format on
  for (const JoinCase &c : cases)
    EXPECT_EQ(tsPathJoin(c.first, c.second), c.out) << c.first << " + " << c.second;

  std::string p = "x";
  tsPathPrepend(p, "C:\\base\\");
  EXPECT_EQ(p, "C:/base/x");
  p = "";
  tsPathPrepend(p, "base/");
  EXPECT_EQ(p, "base");
}

TEST(TsPathTest, parentFileNameTailTable)
{
  struct PartsCase
  {
    std::string path, parent, fileName, tail;
  };
  const PartsCase cases[] = {
      {"C:/x", "C:/", "x", "x"},
      {"/x", "/", "x", "x"},
      {"/", "/", "", ""},
      {"a/b", "a", "b", "b"},
      {"a\\b\\c", "a/b", "c", "b/c"},
      {"name", "", "name", ""},
      {"dir/", "dir", "", ""},
      {"", "", "", ""},
  };
  for (const PartsCase &c : cases)
  {
    EXPECT_EQ(tsPathGetParent(c.path), c.parent) << c.path;
    EXPECT_EQ(tsPathGetFileName(c.path), c.fileName) << c.path;
    EXPECT_EQ(tsPathTail(c.path), c.tail) << c.path;
  }
}

TEST(TsPathTest, absoluteAndRootTable)
{
  struct RootCase
  {
    std::string path;
    bool absolute;
    std::string root;
  };
  const RootCase cases[] = {
      {"/a/b", true, "/"},
      {"/", true, "/"},
      {"C:/a", true, "C:/"},
      {"c:", true, "c:/"},
      {"//server/share/x", true, "//server"},
      {"\\\\server\\share", true, "//server"},
      {"//server", true, "//server"},
      {"///x", true, ""}, // a third separator right after the two
      {"a/b", false, ""},
      {"", false, ""},
      {"1:/a", false, ""},
  };
  for (const RootCase &c : cases)
  {
    EXPECT_EQ(tsPathIsAbsolute(c.path), c.absolute) << c.path;
    EXPECT_EQ(tsPathGetRoot(c.path), c.root) << c.path;
  }
}

TEST(TsPathTest, extensionTable)
{
  // clang-format off
  const Case removeCases[] = {
      {"dir.d/file", "dir.d/file"},
      {".profile", ".profile"},
      {"a/.profile", "a"},
      {"a.b.c", "a.b"},
      {"file.txt", "file"},
      {"a\\b.c\\", "a/b.c"}, // the dot lies before the last separator: no extension
  };
  // clang-format on
  for (const Case &c : removeCases) EXPECT_EQ(tsPathRemoveExtension(c.in), c.out) << c.in;

  struct SetCase
  {
    std::string path, ext, out;
  };
  const SetCase setCases[] = {
      {"file.txt", "blk", "file.blk"},
      {"file.txt", ".blk", "file.blk"},
      {"file.txt", "", "file."},
      {"file", "blk", "file.blk"},
      {"dir.d/file", "x", "dir.d/file.x"},
      {"dir/", "x", "dir/.x"}, // without an extension the path itself is kept as it was
  };
  for (const SetCase &c : setCases)
  {
    std::string p = c.path;
    tsPathSetExtension(p, c.ext);
    EXPECT_EQ(p, c.out) << c.path << " ext " << c.ext;
  }
}

TEST(TsPathTest, relativeTable)
{
  struct RelCase
  {
    std::string path, base, out;
  };
  const RelCase cases[] = {
      {"/a/b/c.txt", "/a", "b/c.txt"},
      {"/a/b/c.txt", "/a/b", "c.txt"},
      {"/a/b/c.txt", "/a/x", "../b/c.txt"},
      {"/a/b/c.txt", "/a/x/y", "../../b/c.txt"},
      {"/a", "/a", "../a"}, // the path is a file, the base a folder
      {"/x", "/", "x"},
      {"/A/B/c", "/a/b", "c"}, // components compare case-insensitively
      {"C:\\g\\f.bin", "c:/g", "f.bin"},
      {"a/b/c", "a", "b/c"},
      {"//srv/share/f", "//SRV/share", "f"},
      // No common root: unchanged.
      {"/a/b", "C:/a", "/a/b"},
      {"C:/a", "D:/a", "C:/a"},
      {"a/b", "c", "a/b"},
      {"a/b", "/a", "a/b"},
      {"//s1/x", "//s2/x", "//s1/x"},
  };
  for (const RelCase &c : cases)
    EXPECT_EQ(tsPathRelative(c.path, c.base), c.out) << c.path << " from " << c.base;

  // The length limit: an input or a result of 260 bytes or more leaves the path unchanged.
  const std::string deep = "/a/" + std::string(257, 'x'); // 260 bytes
  EXPECT_EQ(tsPathRelative(deep, "/a"), deep);
  const std::string longResult = "/a/" + std::string(250, 'y');
  EXPECT_EQ(tsPathRelative(longResult, "/a/b/c/d/e/f"), longResult); // "../../../../../" + 250 is too long
  EXPECT_EQ(tsPathRelative("/a/" + std::string(200, 'y'), "/a/b"), "../" + std::string(200, 'y'));
}

TEST(TsPathTest, canonicalizeTable)
{
  const Case cases[] = {
      {"", ""},
      {"/a/./b/../c", "/a/c"},
      {"/a/b/../../..", "/"}, // nothing above the root
      {"/..", "/"},
      {"C:\\a\\..\\b", "C:/b"},
      {"C:/..", "C:/"},
      {"C:", "C:/"},
      {"a/../..", ".."}, // a relative path keeps what it cannot resolve
      {"../a/./b", "../a/b"},
      {"a/..", "."},
      {"./a//b/", "a/b"},
      {"//srv/share/../x", "//srv/x"},
      {"//srv/..", "//srv"}, // the server name stays
      {"/a/b/.", "/a/b"},
      {"/a/.../b", "/a/.../b"}, // "..." is a name
  };
  for (const Case &c : cases)
  {
    std::string p = c.in;
    tsPathCanonicalize(p);
    EXPECT_EQ(p, c.out) << c.in;
  }
  std::string tooLong = "/a/../" + std::string(260, 'z');
  const std::string before = tooLong;
  tsPathCanonicalize(tooLong);
  EXPECT_EQ(tooLong, before);
}

TEST(TsPathTest, ancestorsTable)
{
  using V = std::vector<std::string>;
  struct AncCase
  {
    std::string path;
    V out;
  };
  const AncCase cases[] = {
      {"/a/b", {"/", "/a", "/a/b"}},
      {"/", {"/"}},
      {"C:\\a\\b", {"C:/", "C:/a", "C:/a/b"}},
      {"a/b/", {"a", "a/b"}},
      {"x", {"x"}},
      {"", {""}},
      {"//srv/share", {"", "", "srv", "srv/share"}}, // a network path begins with two empty elements
  };
  for (const AncCase &c : cases) EXPECT_EQ(tsPathAncestors(c.path), c.out) << c.path;
}

TEST(TsPathTest, forwardSlashes)
{
  EXPECT_EQ(tsPathToForwardSlashes("a\\b/c\\"), "a/b/c/");
}

TEST(TsPathTest, equalityIsCaseInsensitiveWithoutNormalising)
{
  struct EqCase
  {
    std::string a, b;
    bool equals, differs; // tsPathDiffers normalises its second argument only
  };
  const EqCase cases[] = {
      {"C:/Games", "c:/GAMES", true, false},
      {"/Игры/Файл", "/игры/ФАЙЛ", true, false},
      {"/ÉTÉ", "/été", true, false},
      {"C:/a", "C:/a/", false, false},
      {"a", "ab", false, true},
      {"", "", true, false},
      {"C:/a", "c:\\A\\", false, false},
      {"C:/a/", "C:/a", false, true},
  };
  for (const EqCase &c : cases)
  {
    EXPECT_EQ(tsPathEquals(c.a, c.b), c.equals) << c.a << " = " << c.b;
    EXPECT_EQ(tsPathDiffers(c.a, c.b), c.differs) << c.a << " differs from " << c.b;
  }
}

TEST(TsPathTest, lessOrdersByFoldedUtf16Units)
{
  struct LessCase
  {
    std::string a, b;
    bool less;
  };
  const LessCase cases[] = {
      {"abc", "ABD", true},
      {"ABD", "abc", false},
      {"ab", "abc", true},
      {"abc", "ABC", false},
      {"ABC", "abc", false},
      // UTF-16 order: a character above the BMP (surrogates 0xD800..) sorts before U+FF21 but after
      // U+00E9.
      {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", true},
      {"\xC3\xA9", "\xF0\x9F\x98\x80", true},
  };
  for (const LessCase &c : cases) EXPECT_EQ(tsPathLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(TsPathTest, lessWorksAsMapKeyIncludingCyrillicCase)
{
  TsPathMap<int> map;
  map["/Games/Файл.bin"] = 1;
  map["/games/файл.BIN"] = 2; // the same key
  map["/games/Ёлка"] = 3;
  map["/GAMES/ёЛКА"] = 4; // the same key
  map["/games/b"] = 5;
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("/GAMES/ФАЙЛ.bin"), 2);
  EXPECT_EQ(map.at("/games/ЁЛКА"), 4);
  EXPECT_EQ(map.begin()->first, "/games/b");                    // 'b' < Cyrillic
  EXPECT_EQ(map.find(std::string_view("/games/B"))->second, 5); // transparent lookup

  TsPathSet set{"/a/ÄB", "/a/äb", "/a/Ä"};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(*set.begin(), "/a/Ä");
}

TEST(TsPathTest, wildcardTableWithBacktracking)
{
  struct MaskCase
  {
    std::u16string mask, text;
    bool match;
  };
  const MaskCase cases[] = {
      {u"*", u"", true},
      {u"*", u"anything/at/all", true},
      {u"", u"", true},
      {u"", u"a", false},
      {u"a?", u"a", false},
      {u"a?", u"ab", true},
      {u"?", u"", false},
      {u"*.TXT", u"c:/x/y.txt", true},
      {u"a*b*c", u"aXbYc", true},
      {u"a*b*c", u"aXbY", false},
      {u"a*b", u"abab", true}, // the first '*' must take "ba"
      {u"*ab", u"aab", true},
      {u"a*a*a", u"aaaa", true},
      {u"a**b", u"ab", true},
      {u"*a*", u"bbb", false},
      {u"*/*.bin", u"dir/sub/x.BIN", true}, // '*' crosses separators
      {u"ФАЙЛ?", u"файлы", true},
      {u"x*", u"y", false},
      {u"*x", u"", false},
  };
  // The byte matcher for lower-case ASCII gives the same answers.
  auto lowerAscii = [](const std::u16string &text, std::string &out)
  {
    out.clear();
    for (char16_t u : text)
    {
      if (u > 127) return false;
      out += char(u >= 'A' && u <= 'Z' ? u + 32 : u);
    }
    return true;
  };
  for (const MaskCase &c : cases)
  {
    EXPECT_EQ(tsWildcardMatch(c.mask, c.text), c.match)
        << tsWideToUtf8(c.mask) << " vs " << tsWideToUtf8(c.text);
    std::string mask, text;
    if (lowerAscii(c.mask, mask) && lowerAscii(c.text, text))
    {
      EXPECT_EQ(tsWildcardMatchLowerAscii(mask, text), c.match) << mask << " vs " << text;
    }
  }

  // Many stars and no match: must answer quickly, without exponential backtracking.
  EXPECT_FALSE(tsWildcardMatch(u"*a*a*a*a*a*a*a*a*a*a*a*a*b", std::u16string(200, u'a')));
  EXPECT_FALSE(tsWildcardMatchLowerAscii("*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a')));
}

TEST(TsPathTest, matchesMaskAgainstWholeNormalisedMask)
{
  struct MaskCase
  {
    std::string mask;
    bool match;
  };
  const MaskCase cases[] = {
      {"/games/*.bin", true},
      {"\\games\\data\\*\\", true},
      {"x.bin", false}, // not only the last component
      {"*x.bin", true},
  };
  for (const MaskCase &c : cases)
    EXPECT_EQ(tsPathMatchesMask("/games/Data/x.bin", c.mask), c.match) << c.mask;
}

TEST(TsPathTest, confinedNamesStayInsideTheirFolder)
{
  struct ConfinedCase
  {
    std::string_view path;
    bool confined;
  };
  using namespace std::string_view_literals;
  const ConfinedCase cases[] = {
      {"a", true},
      {"data/x.bin", true},
      {"data\\x.bin", true},
      {"a/./b", true},
      {"..a/b..", true},
      {"ab:c", true}, // a colon after the second byte is part of a name
      {"", false},
      {"..", false},
      {"a/../b", false},
      {"a\\..\\..\\b", false},
      {"/etc/passwd", false},
      {"\\x", false},
      {"//server/share", false},
      {"C:x", false},
      {"c:/x", false},
      {"a//b", false},
      {"a/", false},
      {"a/..", false},
      // A system call would end the name at the NUL byte and act on "..", or on "a".
      {"..\0x"sv, false},
      {"a\0/../../etc"sv, false},
  };
  for (const ConfinedCase &c : cases) EXPECT_EQ(tsPathIsConfined(c.path), c.confined) << c.path;
}
