// The folder guard: which folders may be emptied, compared in their real forms, and the line that says
// why not; the "below" answer and the home folder it rests on.
#include "vnfs/guard.h"
#include "vnfs/pathBelow.h"
#include "vnfs/userHome.h"

#include "support/TestTempDir.h"
#include "support/scopedEnv.h"
#include "support/testFiles.h"
#include "support/testProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace
{
// A machine in a temporary folder: home/, games/game (the game folder) with sub/, games/other,
// links to the game folder and to the home folder, and a loop of links.
class GuardTest : public testing::Test
{
protected:
  void SetUp() override
  {
    for (const char *folder : {"home/docs", "games/game/sub", "games/other"})
      std::filesystem::create_directories(dir / folder);
    ASSERT_EQ(::symlink((dir / "games/game").c_str(), (dir / "games/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "home").c_str(), (dir / "homeLink").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "loop").c_str(), (dir / "loop").c_str()), 0);
  }

  TestTempDir dir;
  ScopedEnv homeEnv{"HOME", (dir / "home").c_str()};
};
} // namespace

TEST_F(GuardTest, refusesTheRootTheHomeFolderAndTheGameFolderAndWhatHoldsThem)
{
  const std::string root = dir.path(), game = dir / "games/game", games = dir / "games", home = dir / "home";
  struct Case
  {
    std::string folder;
    bool withGame; // the folder is a cache of the game folder
    std::string line; // empty: may be emptied
  };
  const Case cases[] = {
      {"/", false, "/ is the root folder"},
      {"/", true, "/ is the root folder"},
      {home, false, home + " is the home folder"},
      {home + "/", false, home + "/ (that is " + home + ") is the home folder"},
      {root + "/homeLink", false, root + "/homeLink (that is " + home + ") is the home folder"},
      {home + "/docs/..", false, home + "/docs/.. (that is " + home + ") is the home folder"},
      {root, false, root + " holds the home folder " + home},
      {home + "/docs", false, ""},
      // The game folder itself: a cache of the game may not be it, a purify works on it.
      {game, true, game + " is the game folder itself"},
      {game, false, ""},
      {game + "/.", true, game + "/. (that is " + game + ") is the game folder itself"},
      {games + "/link", true, games + "/link (that is " + game + ") is the game folder itself"},
      {games, true, games + " holds the game folder " + game},
      {game + "/..", true, game + "/.. (that is " + games + ") holds the game folder " + game},
      {game + "/sub/../..", true, game + "/sub/../.. (that is " + games + ") holds the game folder " + game},
      {games, false, ""},
      {game + "/sub", true, ""},
      {games + "/other", true, ""},
      // A name that begins like the game folder's is beside it, not above it.
      {games + "/gam", true, ""},
      // Nothing there, nothing to empty; nothing to resolve either.
      {game + "/missing", true, ""},
      {games + "/other/missing/..", true, ""},
      {root + "/loop", true, root + "/loop cannot be resolved (Too many levels of symbolic links)"},
      {"", false, "an empty folder name (it would name the working folder)"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.folder + (c.withGame ? " with the game" : ""));
    EXPECT_EQ(vnfs::folder_emptying_refusal(c.folder, c.withGame ? game : std::string()), c.line);
  }
  // The game folder as the caller names it: through a link, with a trailing '/'.
  EXPECT_EQ(vnfs::folder_emptying_refusal(games, games + "/link/"), games + " holds the game folder " + game);
  EXPECT_EQ(vnfs::folder_emptying_refusal(games + "/other", games + "/link/"), "");
}

// A bind mount of a folder that holds the home folder or the game folder is that folder under another
// name, with another real form: the guard knows it by its device and inode and refuses it as it refuses
// the folder, by path and by descriptor. Before, only the root, the home and the game folder themselves
// were known so, and a bind mount of the home's parent given as a cache folder was emptied.
TEST_F(GuardTest, aBindMountOfAFolderThatHoldsTheHomeOrTheGameIsRefusedAsThatFolder)
{
  const std::string root = dir.path(), game = dir / "games/game", games = dir / "games", home = dir / "home";
  const std::string rootMount = dir / "games/other/rootmnt", gamesMount = dir / "games/other/gamesmnt",
                    docsMount = dir / "games/other/docsmnt";
  struct Case
  {
    std::string folder;
    bool withGame;
    std::string line;
  };
  const std::vector<Case> cases = {
      {rootMount, false, rootMount + " is " + root + ", which holds the home folder " + home},
      {rootMount, true, rootMount + " is " + root + ", which holds the home folder " + home},
      {gamesMount, true, gamesMount + " is " + games + ", which holds the game folder " + game},
      {gamesMount, false, ""},
      // Another path to a folder below the home holds nothing guarded.
      {docsMount, false, ""},
  };
  const std::pair<std::string, std::string> binds[] = {{root, rootMount}, {games, gamesMount}, {home + "/docs", docsMount}};
  for (const auto &[from, to] : binds) std::filesystem::create_directories(to);
  const std::string answers = dir / "answers";
  // A private mount namespace in a child, so the bind mounts never show outside the test; the answers,
  // by path and by descriptor, come back in a file.
  const int rc = testRunInChild(
      [&]
      {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return 77;
        for (const auto &[from, to] : binds)
          if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        std::string out;
        for (const Case &c : cases)
        {
          const std::string gameFolder = c.withGame ? game : std::string();
          const int fd = ::open(c.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          out += vnfs::folder_emptying_refusal(c.folder, gameFolder) + "\n" +
                 vnfs::folder_emptying_refusal_at(fd, c.folder, gameFolder) + "\n";
          ::close(fd);
        }
        test_files::write_file(answers, out);
        return 0;
      });
  if (rc == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(rc, 0);
  std::string expected;
  for (const Case &c : cases) expected += c.line + "\n" + c.line + "\n";
  EXPECT_EQ(test_files::read_file(answers), expected);
}

TEST_F(GuardTest, aHomeFolderNotMadeYetIsStillGuarded)
{
  // However its path is spelt: it is read as its names, as it will be once made.
  for (const char *spelling : {"games/other/new-home", "games/other//new-home", "games/other/./new-home",
                               "games/game/../other/new-home", "games/other/new-home/"})
  {
    SCOPED_TRACE(spelling);
    ScopedEnv missingHome("HOME", (dir / spelling).c_str());
    EXPECT_EQ(vnfs::folder_emptying_refusal(dir / "games/other"),
              dir / "games/other holds the home folder " + dir / "games/other/new-home");
    EXPECT_EQ(vnfs::folder_emptying_refusal(dir / "games/game"), "");
  }
}

TEST(PathBelowTest, comparesWholeComponentsByteForByteAndTakesOnlyPlainNamesBelow)
{
  struct Case
  {
    const char *path, *folder, *below;
  } cases[] = {
      {"/a/b/c", "/a", "b/c"},
      {"/a/b", "/a/", "b"},
      {"/a/b", "/", "a/b"},
      {"/", "/", ""},
      {"/a", "/a", ""},
      {"/ab", "/a", ""},
      {"/A/b", "/a", ""},
      {"/a/b", "", ""},
      {"/a\\b/c", "/a", ""},
      {"/a\\b/c", "/a\\b", "c"},
      // Only plain names below: nothing that climbs out, stays or names the folder again.
      {"/a//b", "/a", ""},
      {"/a/b/..", "/a/b", ""},
      {"/a/b/../c", "/a/b", ""},
      {"/a/b/c/../../d", "/a/b", ""},
      {"/a/b/.", "/a/b", ""},
      {"/a/b/./c", "/a/b", ""},
      {"/a/b//", "/a/b", ""},
      {"/a/b/c/", "/a/b", ""},
      {"//x", "/", ""},
      {"/../etc", "/", ""},
      {"/a/b/..c", "/a/b", "..c"},
      {"/a/b/c../.d/...", "/a/b", "c../.d/..."},
      {"/a/../b/c", "/a/../b", "c"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vnfs::path_below(c.path, c.folder), c.below) << c.path << " " << c.folder;
}

TEST(UserHomeTest, anAbsoluteHomeVariableElseThePasswordDatabase)
{
  {
    ScopedEnv home("HOME", "/srv/ann/");
    EXPECT_EQ(vnfs::user_home(), "/srv/ann");
  }
  {
    ScopedEnv home("HOME", "/");
    EXPECT_EQ(vnfs::user_home(), "/");
  }
  std::string database;
  {
    ScopedEnv home("HOME", nullptr);
    database = vnfs::user_home();
  }
  ScopedEnv relative("HOME", "ann");
  EXPECT_EQ(vnfs::user_home(), database);
  EXPECT_TRUE(database.empty() || database[0] == '/') << database;
}

// The guard protects the account's own home whatever HOME says: HOME=/ (or another folder) left the
// password database's home free to be emptied.
TEST(UserHomeTest, theHomeVariableAndTheAccountsOwnHomeAreBothGuarded)
{
  std::string database;
  {
    ScopedEnv home("HOME", nullptr);
    database = vnfs::user_home();
  }
  if (database.empty() || database == "/") GTEST_SKIP() << "this user has no home in the password database";
  struct Case
  {
    const char *home; // HOME; null: unset
    std::vector<std::string> homes;
  };
  const Case cases[] = {
      {"/srv/ann/", {"/srv/ann", database}},
      {"/", {"/", database}},
      {database.c_str(), {database}},
      {nullptr, {database}},
      {"", {database}},
      {"ann", {database}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.home ? c.home : "unset");
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(vnfs::user_homes(), c.homes);
    EXPECT_EQ(vnfs::folder_emptying_refusal(database), database + " is the home folder");
  }
}
