// The game-folder steps of a download: clearing read-only files, the write check and the clean-up of
// unlisted files. Links planted in the game folder must never carry a change outside it.
#include "tessor2/downloader/tsdGameFolder.h"

#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "support/deleteSwap.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsInstanceLock.h"
#include "tessor2/downloader/tsdFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using tstest::readFile;
using tstest::writeFile;

mode_t modeOf(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class GameFolderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(tsCreateFolderTree(game));
    ASSERT_TRUE(tsCreateFolderTree(outside));
  }

  void link(const std::string &target, const std::string &rel)
  {
    ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(game + "/" + rel)));
    ASSERT_EQ(::symlink(target.c_str(), (game + "/" + rel).c_str()), 0) << rel;
  }

  TestTempDir dir;
  std::string game = dir / "Games/Game";
  std::string outside = dir / "outside";
  TsLogCapture log;
};

TEST_F(GameFolderTest, clearReadOnlyChangesOnlyRegularFilesInsideTheGameFolder)
{
  writeFile(game + "/bin/game.bin", "game");
  ASSERT_EQ(::chmod((game + "/bin/game.bin").c_str(), 0444), 0);
  writeFile(game + "/rw.bin", "rw");
  ASSERT_EQ(::chmod((game + "/rw.bin").c_str(), 0640), 0);
  writeFile(outside + "/secret.bin", "secret");
  ASSERT_EQ(::chmod((outside + "/secret.bin").c_str(), 0444), 0);
  link(outside + "/secret.bin", "linked.bin"); // a link to a file outside
  link(outside, "linkdir");                    // a link to a folder outside

  struct Case
  {
    const char *rel;
    std::string checked; // the file whose mode is checked
    mode_t mode;         // its mode afterwards
  };
  const Case cases[] = {
      {"bin/game.bin", game + "/bin/game.bin", 0644},
      {"rw.bin", game + "/rw.bin", 0640},
      {"linked.bin", outside + "/secret.bin", 0444},
      {"linkdir/secret.bin", outside + "/secret.bin", 0444},
      {"missing/none.bin", outside + "/secret.bin", 0444},
      {"../outside/secret.bin", outside + "/secret.bin", 0444},
  };
  for (const Case &c : cases)
  {
    EXPECT_TRUE(tsdClearReadOnly(game, c.rel)) << c.rel;
    EXPECT_EQ(modeOf(c.checked), c.mode) << c.rel;
  }
  EXPECT_TRUE(log.calls().empty());
}

TEST_F(GameFolderTest, writeCheckTestsTheGameFolderAndTheFoldersOfExistingFiles)
{
  writeFile(game + "/bin/game.bin", "game");
  EXPECT_TRUE(tsdCheckWritePermissions(game, {"bin/game.bin", "data/missing.bin"}));
  EXPECT_TRUE(log.calls().empty());

  const std::string missing = dir / "Games/None";
  EXPECT_FALSE(tsdCheckWritePermissions(missing, {"bin/game.bin"}));
  EXPECT_EQ(log.calls(), std::vector<std::string>{"No write permissions on folder " + missing});
}

class CleanUnlistedTest : public GameFolderTest
{
protected:
  void SetUp() override
  {
    GameFolderTest::SetUp();
    for (const char *rel :
         {"game.bin", "junk.log", "keep.log", "sub/listed.log", "sub/junk.log", "cache/a.tmp",
          "cache/deep/b.tmp", "data/listed.dat", "data/junk.dat", "saves/slot.log", ".obsolete/old.log.123"})
      writeFile(game + "/" + rel, rel);
    ASSERT_TRUE(tsCreateFolderTree(game + "/cache/empty"));
    writeFile(outside + "/target.log", "outside file");
    writeFile(outside + "/inner.log", "outside inner");
    link(outside + "/target.log", "link.log");
    link(outside, "linkdir.log");
    for (const char *rel : {"game.bin", "sub/listed.log", "data/listed.dat"}) tsdAddPath(wanted, rel);
  }

  // The files left in the game folder and in its ".obsolete" folder (by original name).
  std::pair<TsPathSet, std::multiset<std::string>> contents()
  {
    TsPathSet left;
    std::multiset<std::string> moved;
    for (const std::string &f : tsListFiles(game, "*.*", true))
    {
      const std::string rel = tsdRelativeToFolder(game, f);
      if (rel.rfind(".obsolete/", 0) == 0)
      {
        const std::string name = tsPathGetFileName(rel);
        moved.insert(name.substr(0, name.rfind('.')));
      }
      else
        left.insert(rel);
    }
    return {left, moved};
  }

  TsPathSet wanted;
};

TEST_F(CleanUnlistedTest, withoutMasksNothingMoves)
{
  const auto before = contents();
  tsdCleanUnlisted(game, game, wanted, {}, {}, nullptr);
  EXPECT_EQ(contents(), before);
  EXPECT_TRUE(tsIsFolder(game + "/cache/empty"));
}

TEST_F(CleanUnlistedTest, movesUnlistedFilesMatchingCleanMasksAndKeepsTheRest)
{
  tsdCleanUnlisted(game, game, wanted, {"*.log", "cache", "data"}, {"keep.log", "saves"}, nullptr);
  const auto [left, moved] = contents();
  EXPECT_EQ(left, (TsPathSet{"game.bin", "keep.log", "sub/listed.log", "data/listed.dat", "saves/slot.log"}));
  EXPECT_EQ(moved, (std::multiset<std::string>{"old.log", "junk.log", "junk.log", "a.tmp", "b.tmp",
                                               "junk.dat", "link.log", "linkdir.log"}));
  // The cache held nothing wanted: it goes with its empty folders; data keeps its listed file.
  EXPECT_FALSE(tsPathExists(game + "/cache"));
  EXPECT_TRUE(log.contains("Obsolete folder " + game + "/cache removed"));
  EXPECT_TRUE(tsIsFolder(game + "/data"));
  // The links moved as links: what they pointed to is untouched.
  EXPECT_EQ(readFile(outside + "/target.log"), "outside file");
  EXPECT_EQ(readFile(outside + "/inner.log"), "outside inner");
  EXPECT_EQ(readFile(game + "/.obsolete/old.log.123"), ".obsolete/old.log.123");
}

TEST_F(CleanUnlistedTest, aFileDeepBelowTheFolderIsStillRecognisedAsListed)
{
  std::string rel = "deep";
  while (rel.size() < 300) rel += "/level";
  rel += "/listed.log";
  writeFile(game + "/" + rel, "deep");
  tsdAddPath(wanted, rel);
  tsdCleanUnlisted(game, game, wanted, {"*.log"}, {}, nullptr);
  EXPECT_EQ(readFile(game + "/" + rel), "deep");
}

TEST_F(CleanUnlistedTest, aFolderAlreadyCleanedIsNotEnteredAgain)
{
  TsPathSet visited{game + "/sub"};
  tsdCleanUnlisted(game, game, wanted, {"*.log"}, {}, &visited);
  EXPECT_TRUE(log.contains("Directory was already cleaned up: " + game + "/sub"));
  EXPECT_EQ(readFile(game + "/sub/junk.log"), "sub/junk.log");
  EXPECT_FALSE(tsPathExists(game + "/junk.log"));
}
// A folder of the game swapped for a link to a folder outside after the clean-up listed it: nothing
// outside is moved into the game's ".obsolete" (whence it would be deleted), and the moves and
// removals below the game folder never go through the link.
TEST_F(CleanUnlistedTest, nothingOutsideIsMovedAsideThroughAFolderSwappedForALink)
{
  for (const char *f : {"a.tmp", "deep/b.tmp", "b.tmp"}) writeFile(outside + "/swap/" + f, "outside");
  TestDeleteSwap swap(vnfs::DeleteMoment::Deleting, game, game + "/cache", outside + "/swap");
  // The first move is one of the cache's files, listed before the swap.
  tsdCleanUnlisted(game, game, wanted, {"cache"}, {}, nullptr);
  EXPECT_TRUE(swap.swapped());
  for (const char *f : {"a.tmp", "deep/b.tmp", "b.tmp"}) EXPECT_EQ(readFile(outside + "/swap/" + f), "outside") << f;
  EXPECT_EQ(contents().second, (std::multiset<std::string>{"old.log"}));
  EXPECT_EQ(readFile(game + "/cache.moved/deep/b.tmp"), "cache/deep/b.tmp");
}

// The lock file of the job that runs the clean-up (InstanceLock::acquireFolder) is no unlisted file of
// the game, whatever clean mask names it.
TEST_F(CleanUnlistedTest, theJobsLockFileStaysWhateverMaskNamesIt)
{
  for (const char *mask : {"*", ".*", "*.lock", kTsFolderLockFile})
  {
    SCOPED_TRACE(mask);
    writeFile(game + "/" + kTsFolderLockFile, "");
    tsdCleanUnlisted(game, game, wanted, {mask}, {}, nullptr);
    EXPECT_TRUE(tsPathExists(game + "/" + kTsFolderLockFile));
  }
}
// In a game folder that holds the launcher, the launcher's own files and folders are no unlisted files
// of the game, whatever clean mask names them; the game's leftovers still go. Before, a clean mask of
// "*" moved the launcher aside with them.
TEST_F(CleanUnlistedTest, theLaunchersOwnFilesStayInTheLaunchersFolder)
{
  for (const char *rel : {"hovlan", "scapp.zip", "pageext/libvnpageext.so", ".launcher_log/today.txt", "settings.blk",
                          "settings.blk.unreadable-2025-03-01_18-30-00", "update/latest.zip", "pravel.failed"})
    writeFile(game + "/" + rel, rel);
  tsdCleanUnlisted(game, game, wanted, {"*"}, {}, nullptr);
  const auto [left, moved] = contents();
  EXPECT_EQ(left, (TsPathSet{"game.bin", "sub/listed.log", "data/listed.dat", "hovlan", "scapp.zip",
                             "pageext/libvnpageext.so", ".launcher_log/today.txt", "settings.blk",
                             "settings.blk.unreadable-2025-03-01_18-30-00", "update/latest.zip", "pravel.failed"}));
  EXPECT_EQ(moved, (std::multiset<std::string>{"old.log", "junk.log", "keep.log", "junk.log", "a.tmp", "b.tmp",
                                               "junk.dat", "slot.log", "link.log", "linkdir.log"}));
}
// A link the player put at a folder of the game (data moved beside it to data_real and linked back)
// stands at a path the game wants: it stays, and so does the listed file the game reaches through it,
// while the unlisted file beside that one is moved aside; nothing is moved through the link. Before,
// a clean mask naming them moved the link and the listed file behind it aside.
TEST_F(CleanUnlistedTest, thePlayersLinkAtAFolderOfTheGameAndTheListedFileBehindItStay)
{
  ASSERT_EQ(::rename((game + "/data").c_str(), (game + "/data_real").c_str()), 0);
  link("data_real", "data");
  tsdCleanUnlisted(game, game, wanted, {"*"}, {}, nullptr);
  const auto [left, moved] = contents();
  EXPECT_EQ(left, (TsPathSet{"game.bin", "sub/listed.log", "data", "data_real/listed.dat"}));
  EXPECT_EQ(moved, (std::multiset<std::string>{"old.log", "junk.log", "keep.log", "junk.log", "a.tmp",
                                               "b.tmp", "junk.dat", "slot.log", "link.log", "linkdir.log"}));
  EXPECT_EQ(readFile(game + "/data/listed.dat"), "data/listed.dat");
}
} // namespace
