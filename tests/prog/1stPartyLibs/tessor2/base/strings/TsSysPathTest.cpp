/*
 * Checks the path functions for system paths, where only '/' separates and a backslash is an
 * ordinary byte of a name, unlike in the tsPath functions, which turn it into '/'. Tables cover
 * taking paths apart, joining them, testing whether one lies below another, and the order of
 * TsSysPathSet. A folder keeps its bytes throughout, while a library name joined to it may be
 * normalised.
 */
#include "tessor2/base/tsSysPath.h"

#include "tessor2/base/tsPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TsSysPathTest, partsKeepEveryBackslash)
{
  struct Case
  {
    std::string path, init, parent, name;
  };
  // clang-format off
  const Case cases[] = {
      {"",                     "",                  "",             ""},
      {"/",                    "/",                 "",             ""},
      {"//",                   "/",                 "",             ""},
      {"/x",                   "/x",                "/",            "x"},
      {"/games/Back\\Slash",   "/games/Back\\Slash", "/games",      "Back\\Slash"},
      {"/games/Back\\Slash/",  "/games/Back\\Slash", "/games",      "Back\\Slash"},
      {"/a\\/hovlan",          "/a\\/hovlan",       "/a\\",         "hovlan"},
      {"/a\\b\\c",             "/a\\b\\c",          "/",            "a\\b\\c"},
      {"\\",                   "\\",                "",             "\\"},
      {"a//b",                 "a//b",              "a",            "b"},
      {"name",                 "name",              "",             "name"},
      {"./x/",                 "x",                 ".",            "x"},
      {"./",                   ".",                 "",             "."},
      {".\\x",                ".\\x",             "",             ".\\x"},
      {"C:\\dir\\",            "C:\\dir\\",         "",             "C:\\dir\\"},
  };
  // clang-format on
  for (const Case &c : cases)
  {
    // One trailing '/' and a leading "./" go, so "./x/" becomes "x", but ".\x" stays whole because
    // its backslash does not end a component.
    EXPECT_EQ(tsSysPathInit(c.path), c.init) << c.path;
    // A trailing '/' does not count as an empty last component: "/games/Back\Slash/" has the
    // parent "/games". The leading "./" is not dropped first, so "./x/" gives "." here although
    // init gives "x".
    EXPECT_EQ(tsSysPathGetParent(c.path), c.parent) << c.path;
    EXPECT_EQ(tsSysPathGetFileName(c.path), c.name) << c.path;
  }
}

TEST(TsSysPathTest, joinKeepsTheFolderAndNormalisesOnlyALibraryName)
{
  struct Case
  {
    std::string folder, name, joined, joinedName;
  };
  // clang-format off
  const Case cases[] = {
      {"/games/Back\\Slash",  "settings.blk",     "/games/Back\\Slash/settings.blk",   "/games/Back\\Slash/settings.blk"},
      {"/games/Back\\Slash/", "content\\a.blk",   "/games/Back\\Slash/content\\a.blk", "/games/Back\\Slash/content/a.blk"},
      {"/games/x",            "sub/dir/",         "/games/x/sub/dir/",                 "/games/x/sub/dir"},
      {"/",                   "x",                "/x",                                "/x"},
      {"",                    "a\\b",             "a\\b",                              "a/b"},
      {"/games/a\\",          "",                 "/games/a\\",                        "/games/a\\"},
  };
  // clang-format on
  for (const Case &c : cases)
  {
    // A '/' is added only where the folder lacks one, and an empty folder or name adds none, so ""
    // with a name stays relative. The name's bytes are kept, including the trailing '/' of
    // "sub/dir/".
    EXPECT_EQ(tsSysPathJoin(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    // Here the name alone is normalised: "content\a.blk" becomes "content/a.blk" and "sub/dir/"
    // loses its last '/', while the backslash in "/games/Back\Slash" survives.
    EXPECT_EQ(tsSysPathJoinName(c.folder, c.name), c.joinedName) << c.folder << " + " << c.name;
  }
  // What the library's own join does with the same folder: another folder.
  EXPECT_EQ(tsPathJoin("/games/Back\\Slash", "settings.blk"), "/games/Back/Slash/settings.blk");
}

TEST(TsSysPathTest, fitsLibraryOnlyWithoutBackslash)
{
  EXPECT_TRUE(tsSysPathFitsLibrary(""));
  // Blanks, wildcards and other punctuation do not matter; the backslash alone decides.
  EXPECT_TRUE(tsSysPathFitsLibrary("/games/My Game (x86)/%20#?*"));
  EXPECT_FALSE(tsSysPathFitsLibrary("/games/Back\\Slash"));
  EXPECT_FALSE(tsSysPathFitsLibrary("\\"));
}

TEST(TsSysPathTest, belowComparesEveryByte)
{
  struct Case
  {
    std::string path, folder, below;
  };
  // clang-format off
  const Case cases[] = {
      {"/games/game/bin/x",        "/games/game",        "bin/x"},
      {"/games/game/bin/x",        "/games/game/",       "bin/x"},
      {"/games/game",              "/games/game",        ""},      // the folder itself
      {"/games/game2/x",           "/games/game",        ""},      // a sibling whose name begins alike
      {"/games/GAME/x",            "/games/game",        ""},      // letter case counts
      {"/games/game/x",            "/games/GAME",        ""},
      {"/games/Back\\Slash/x",     "/games/Back",        ""},      // '\\' is no separator
      {"/games/Back/Slash/x",      "/games/Back\\Slash", ""},
      {"/games/Back\\Slash/a\\b",  "/games/Back\\Slash", "a\\b"},
      {"/x",                       "/",                  "x"},
      {"/",                        "/",                  ""},
      {"x/y",                      "",                   ""},
      {"rel/a",                    "rel",                "a"},
  };
  // clang-format on
  for (const Case &c : cases)
  {
    // The result is the rest of the path without its leading '/', and an empty one means not
    // below. The match must end at a separator: "/games/game" is a prefix of "/games/game2/x", but
    // '2' follows it, so the result is empty.
    EXPECT_EQ(tsSysPathBelow(c.path, c.folder), c.below) << c.path << " below " << c.folder;
    // Must agree with the remainder, so a folder is not below itself and nothing is below an empty
    // folder.
    EXPECT_EQ(tsSysPathIsBelow(c.path, c.folder), !c.below.empty()) << c.path << " below " << c.folder;
  }
}

TEST(TsSysPathTest, setsKeepEverySpellingApartInTheLibrarysOrder)
{
  const TsSysPathSet paths{"/g/b", "/g/GAME", "/g/game", "/g/Back\\Slash", "/g/Back/Slash", "/g/a"};
  // Letter case is ignored first, which puts "/g/a" before "/g/Back/Slash" although 'B' is the
  // smaller byte. Spellings that differ only in case are then ordered by their bytes, so "/g/GAME"
  // precedes "/g/game" and both stay in the set.
  EXPECT_EQ(
      std::vector<std::string>(paths.begin(), paths.end()),
      (std::vector<std::string>{"/g/a", "/g/b", "/g/Back/Slash", "/g/Back\\Slash", "/g/GAME", "/g/game"}));
  // Equal to two members apart from case, yet not found: lookup needs the exact spelling.
  EXPECT_EQ(paths.count("/g/Game"), 0u);
  EXPECT_EQ(paths.count("/g/game"), 1u);
}
