// Side-file names, the update list, the ".obsolete" folder, FAT times, path sets and masks, digests
// and the string list.
#include "tessor2/downloader/tsdDigest.h"
#include "tessor2/downloader/tsdFiles.h"

#include "prog/1stPartyLibs/tessor2/downloader/tsdFakeSystem.h"
#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "support/deleteSwap.h"
#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using tstest::readFile;
using tstest::writeFile;

// The texts of a received list, which is released.
std::vector<std::string> textsOf(TsStrings *list)
{
  // The texts are built from C strings, so one with a zero byte inside comes back cut there:
  // "bin\0ary" gives "bin". They are copied before the release, and the caller must not use the
  // list afterwards.
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < list->count(); ++i) texts.push_back(list->get(i));
  list->release();
  return texts;
}

// Encodes a Python expression with libtorrent's own Python binding and returns the bytes as hex, a
// reference that does not come from the code under test. The literal sits inside single quotes in
// a shell command, so it must not hold a single quote itself.
std::string pythonBencodeHex(const std::string &literal)
{
  std::string command =
      "/usr/bin/python3 -c 'import libtorrent; print(libtorrent.bencode(" + literal + ").hex())'";
  FILE *p = ::popen(command.c_str(), "r");
  if (!p) return std::string();
  char buf[4096];
  std::string out;
  while (std::fgets(buf, sizeof(buf), p)) out += buf;
  // A Python that fails to start or lacks the module ends with a non-zero status, which shows the
  // cause here and not just as a mismatch in the caller.
  EXPECT_EQ(::pclose(p), 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
} // namespace

TEST(TsdFilesTest, digestsAndHexText)
{
  EXPECT_EQ(tsdSha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(tsdSha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  const TsdSha1 digest = tsdSha1("abc");
  // The raw digest holds the same 20 bytes as the hex text above, in the same order: it starts
  // with a9 and ends with 9d.
  EXPECT_EQ(digest[0], 0xa9);
  EXPECT_EQ(digest[19], 0x9d);
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once. Small bytes keep their leading zero: 0x0f gives "0f".
  EXPECT_EQ(tsdToHex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
  EXPECT_EQ(tsdToHex(""), "");
}

TEST(TsdFilesTest, sideFileNamesDeriveFromManifestPath)
{
  struct Case
  {
    const char *tsp;
    const char *old;
  };
  // An ending is replaced only when the file name has one: the dot in "v1.2" belongs to a folder
  // and stays. A backslash is an ordinary character of a name here, not a separator.
  const Case cases[] = {
      {"/games/proj/proj.tsp", "/games/proj/proj_old.tsp"},
      {"/games/proj/proj", "/games/proj/proj_old.tsp"},
      {"/games/v1.2/proj", "/games/v1.2/proj_old.tsp"},
      {"proj.tsp", "proj_old.tsp"},
      {"/games/Back\\Slash/proj.tsp", "/games/Back\\Slash/proj_old.tsp"},
  };
  for (const Case &c : cases) EXPECT_EQ(tsdOldTspPath(c.tsp), c.old) << c.tsp;
  // Unlike the old manifest's name, these two are appended to the whole name, so ".tsp" stays in
  // them.
  EXPECT_EQ(tsdResumePath("/g/proj.tsp"), "/g/proj.tsp.resume");
  EXPECT_EQ(tsdUpdatePath("/g/proj.tsp"), "/g/proj.tsp.update");
}

TEST(TsdFilesTest, fileTimesAllowForFatGranularity)
{
  struct Case
  {
    int64_t expected, actual;
    bool fat, match;
  };
  // FAT keeps times in steps of two seconds. An odd expected time such as 1001 therefore matches
  // its even neighbours 1000 and 1002, but not 1001 itself, while an even one must be equal. The
  // row with -3 covers negative times, where the remainder of a division by 2 is -1 in C++, not 1.
  // Off FAT only equal times match.
  const Case cases[] = {
      {1001, 1000, true, true},   {1001, 1002, true, true},  {1001, 1001, true, false},
      {1001, 1003, true, false},  {1000, 1001, true, false}, {1000, 1000, true, true},
      {1001, 1000, false, false}, {1001, 1001, false, true}, {-3, -4, true, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tsdFileTimesMatch(c.expected, c.actual, c.fat), c.match)
        << c.expected << " " << c.actual << " fat " << c.fat;
}

TEST(TsdFilesTest, fatVolumesByTypeAndMount)
{
  struct Case
  {
    int64_t magic;
    const char *mountType;
    bool fat;
  };
  // The five rows from "fuseblk.exfat" to "fuse.sshfs" share one magic number, so there the part
  // of the mount type after the dot has to decide.
  const Case cases[] = {
      {0x4d44, "vfat", true},
      {0x2011BAB0, "exfat", true},
      {0x65735546, "fuseblk.exfat", true},
      {0x65735546, "fuse.exfat", true},
      {0x65735546, "fuseblk.vfat", true},
      {0x65735546, "fuseblk", false}, // a block device through FUSE (NTFS, ...): no subtype, no FAT
      {0x65735546, "fuse.sshfs", false},
      {0xEF53, "ext4", false},
  };
  for (const Case &c : cases)
  {
    FakeSystem fake;
    fake.volumeMagic = c.magic;
    fake.volumeTypeName = c.mountType;
    // The fake is declared before its scope, so it is still alive when the scope ends.
    FakeSystemScope scope(fake);
    EXPECT_EQ(tsdIsFatVolume("/media/card/game"), c.fat) << c.mountType;
    // The volume is asked for exactly once, with the path unchanged.
    EXPECT_EQ(fake.volumeQueries, std::vector<std::string>{"/media/card/game"});
  }

  FakeSystem fake;
  fake.volumeMagic = 0x4d44;
  FakeSystemScope scope(fake);
  // The fake would answer "vfat"-like magic for whatever it is asked, so these refusals come from
  // the form of the path: without a leading slash the system is not queried at all.
  EXPECT_FALSE(tsdIsFatVolume("games/relative"));
  EXPECT_FALSE(tsdIsFatVolume("C:/games"));
  EXPECT_FALSE(tsdIsFatVolume(""));
  EXPECT_TRUE(fake.volumeQueries.empty());
  // A query that fails counts as no FAT, so file times are then compared exactly.
  fake.volumeFails = true;
  EXPECT_FALSE(tsdIsFatVolume("/media/card/game"));
}

TEST(TsdFilesTest, realVolumeOfMissingFolderIsItsAncestors)
{
  TestTempDir dir;
  int64_t magic = 0;
  std::string type;
  // This goes to the real system, with no fake in place. None of the three folders exists, so the
  // answer has to come from the nearest one that does, the temporary folder.
  ASSERT_TRUE(tsdSystem().volumeType(dir.file("not/yet/there"), magic, type));
  int64_t parentMagic = 0;
  std::string parentType;
  ASSERT_TRUE(tsdSystem().volumeType(dir.path(), parentMagic, parentType));
  EXPECT_EQ(magic, parentMagic);
  EXPECT_EQ(type, parentType);
  EXPECT_FALSE(type.empty());
  EXPECT_FALSE(tsdIsFatVolume(dir.file("not/yet/there"))); // the test folder is no FAT volume
}

TEST(TsdFilesTest, updateListRoundTripsAndMatchesPythonBencode)
{
  TestTempDir dir;
  const std::string tsp = dir.file("proj.tsp");
  // The texts cover an empty one, one with a zero byte and one in UTF-8 beyond ASCII: bencode
  // stores lengths in bytes, so the last counts as 6, not 5.
  const std::vector<std::string> texts{"data/a.bin", "", std::string("bin\0ary", 7), "\xd1\x84.txt"};
  ASSERT_TRUE(tsdWriteUpdateList(tsp, texts));
  const std::string bytes = readFile(tsp + ".update");
  EXPECT_EQ(tsdToHex(bytes),
            pythonBencodeHex("[b\"data/a.bin\", b\"\", b\"bin\\x00ary\", \"\\u0444.txt\".encode()]"));

  TsStrings *list = tsdReadUpdateList(tsp);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list->get(2), 7), texts[2]); // a zero byte inside a text survives
  EXPECT_EQ(textsOf(list), (std::vector<std::string>{"data/a.bin", "", "bin", "\xd1\x84.txt"}));

  // An empty list writes nothing: the old list stays.
  EXPECT_TRUE(tsdWriteUpdateList(tsp, {}));
  EXPECT_EQ(readFile(tsp + ".update"), bytes);

  EXPECT_TRUE(tsdRemoveUpdateList(tsp));
  EXPECT_FALSE(tsPathExists(tsp + ".update"));
  EXPECT_TRUE(tsdRemoveUpdateList(tsp)); // nothing to remove
  // A missing list reads as null, which differs from a list that holds no texts.
  EXPECT_EQ(tsdReadUpdateList(tsp), nullptr);
}

TEST(TsdFilesTest, updateListReadsOddFilesSafely)
{
  TestTempDir dir;
  const std::string tsp = dir.file("proj.tsp");
  struct Case
  {
    std::string bytes;
    bool readable;
    std::vector<std::string> texts;
  };
  // An integer in the list is turned into its decimal text, so i42e reads as "42". Bencode that is
  // whole but no list gives an empty list, while data that is cut short or empty gives null.
  const Case cases[] = {
      {"l1:ai42ee", true, {"a", "42"}},
      {"d1:ai1ee", true, {}}, // not a list: no texts
      {"l1:a", false, {}},
      {"", false, {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.bytes);
    writeFile(tsp + ".update", c.bytes);
    TsStrings *list = tsdReadUpdateList(tsp);
    // This must be an ASSERT: the texts are read only from a non-null list, and textsOf then
    // releases it.
    ASSERT_EQ(list != nullptr, c.readable);
    if (list)
    {
      EXPECT_EQ(textsOf(list), c.texts);
    }
  }
}

// A game is unfinished while its update list is there, whatever the list holds: one that a crash cut
// short or emptied says that much as well as a whole one.
TEST(TsdFilesTest, aGameIsUnfinishedWhileItsUpdateListIsThereWhateverItHolds)
{
  TestTempDir dir;
  const std::string tsp = dir.file("proj.tsp");
  const std::string list = tsp + ".update";
  // The last two rows put something other than a regular file at the path. The dangling link
  // counts too, so the test for presence has to look at the link itself: following it would find
  // nothing.
  const struct
  {
    const char *what;
    std::function<void()> make; // null: no list
    bool unfinished;
  } cases[] = {
      {"no list", nullptr, false},
      {"a list naming files", [&] { writeFile(list, "l10:readme.txte"); }, true},
      {"an empty list", [&] { writeFile(list, "le"); }, true},
      {"a list cut short", [&] { writeFile(list, "l10:readme.txt"); }, true},
      {"an empty file", [&] { writeFile(list, ""); }, true},
      {"no bencode", [&] { writeFile(list, "garbage"); }, true},
      {"a folder", [&] { ASSERT_TRUE(tsCreateFolderTree(list)); }, true},
      {"a dangling link", [&] { ASSERT_EQ(symlink("nowhere", list.c_str()), 0); }, true},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The previous row may have left a file, a folder or a link. remove_all takes each of them,
    // removes a link without following it, and is content when nothing is there.
    std::filesystem::remove_all(list);
    if (c.make) c.make();
    EXPECT_EQ(tsdUpdateUnfinished(tsp), c.unfinished);
  }
}

TEST(TsdFilesTest, updateListThatCannotBeRemovedIsReported)
{
  TestTempDir dir;
  const std::string tsp = dir.file("proj.tsp");
  // The inner folder keeps the outer one from being empty, so neither a file delete nor a plain
  // folder delete can take it away.
  ASSERT_TRUE(tsCreateFolderTree(tsp + ".update/inside")); // a folder in its place
  TsLogCapture log;
  EXPECT_FALSE(tsdRemoveUpdateList(tsp));
  EXPECT_EQ(log.calls().back(), "Couldn't remove file " + tsp + ".update");
}

TEST(TsdFilesTest, movesFilesAsideAndRemovesThemLater)
{
  TestTempDir dir;
  const std::string game = dir.file("game");
  ASSERT_TRUE(tsCreateFolderTree(game + "/bin"));
  writeFile(game + "/bin/run.exe", "old");
  writeFile(game + "/data.pak", "pak");

  TsLogCapture log;
  ASSERT_TRUE(tsdMoveToObsolete(game + "/bin/run.exe", game));
  ASSERT_TRUE(tsdMoveToObsolete(game + "/data.pak", game));
  EXPECT_FALSE(tsPathExists(game + "/bin/run.exe"));
  const TsSysPathSet moved = tsListFiles(game + "/.obsolete", "*.*", true);
  ASSERT_EQ(moved.size(), 2u);
  for (const std::string &path : moved)
  {
    // A moved file keeps its name and gains a dot and digits, as in "run.exe.12". Cutting after
    // the last dot leaves just the number to check.
    const std::string name = tsPathGetFileName(path);
    EXPECT_TRUE(name.starts_with("run.exe.") || name.starts_with("data.pak.")) << name;
    const std::string number = name.substr(name.rfind('.') + 1);
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << name;
  }
  // The set is sorted, so "data.pak." comes before "run.exe." and the last path is the program's.
  const std::string movedExe = *moved.rbegin();
  EXPECT_EQ(log.calls()[0], game + "/bin/run.exe renamed to " + movedExe);
  EXPECT_EQ(readFile(movedExe), "old");

  // A missing file cannot be moved.
  log.clear();
  EXPECT_FALSE(tsdMoveToObsolete(game + "/none", game));
  ASSERT_EQ(log.calls().size(), 1u);
  // The number at the end is not known beforehand, so only the text up to it is compared.
  EXPECT_TRUE(
      log.calls()[0].starts_with("Couldn't rename " + game + "/none to " + game + "/.obsolete/none."));

  // A stop request ends the removal early.
  TsEvent stop;
  // The event is set before the call, so the removal has to stop before its first delete and
  // report failure; both files are still there.
  stop.set();
  EXPECT_FALSE(tsdRemoveObsolete(game, &stop));
  EXPECT_EQ(tsListFiles(game + "/.obsolete", "*.*", true).size(), 2u);

  log.clear();
  EXPECT_TRUE(tsdRemoveObsolete(game, nullptr));
  EXPECT_TRUE(tsListFiles(game + "/.obsolete", "*.*", true).empty());
  // The log is compared as a whole, so the files must go in the sorted order of the listing, with
  // one line for each and no others.
  std::vector<std::string> expected;
  for (const std::string &path : moved) expected.push_back("Obsolete " + path + " removed");
  EXPECT_EQ(log.calls(), expected);

  // Nothing to remove is success.
  EXPECT_TRUE(tsdRemoveObsolete(dir.file("elsewhere"), nullptr));
}

// The files moved aside go from the game folder's own ".obsolete" alone: one that is a link to another
// folder, or a folder in it swapped for one after the listing, leads no delete out of the game folder.
TEST(TsdFilesTest, obsoleteFilesAreNeverRemovedThroughALink)
{
  struct Case
  {
    const char *name;
    const char *swapped; // below the game folder; swapped before the removal, or at its first delete
    bool atFirstDelete;
  } cases[] = {
      {".obsolete is a link", ".obsolete", false},
      {"a folder in it, at the first delete", ".obsolete/sub", true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestTempDir dir, outside;
    writeFile(dir.file(".obsolete/a.1"), "a");
    writeFile(dir.file(".obsolete/sub/b.2"), "b");
    // The outside folder holds files at the paths a followed link would lead to: "a.1" and
    // "sub/b.2" when ".obsolete" itself is the link, "b.2" when "sub" is.
    for (const char *f : {"a.1", "b.2", "sub/b.2"}) writeFile(outside.file(f), "keep");
    const std::string swapped = dir.file(c.swapped);
    // Only one row needs the swap during the removal, and the object has to live until the removal
    // has returned.
    std::optional<TestDeleteSwap> swap;
    if (c.atFirstDelete)
      swap.emplace(vnfs::DeleteMoment::Deleting, dir.file(".obsolete"), swapped, outside.path());
    else
    {
      ASSERT_EQ(::rename(swapped.c_str(), (swapped + ".moved").c_str()), 0);
      ASSERT_EQ(::symlink(outside.path().c_str(), swapped.c_str()), 0);
    }
    TsLogCapture log;
    EXPECT_FALSE(tsdRemoveObsolete(dir.path(), nullptr));
    if (swap)
    {
      // Without this check the row would also pass if the swap had never taken place.
      EXPECT_TRUE(swap->swapped());
    }
    else
    {
      // The single log line shows that the removal gave up on the link before it deleted anything.
      EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't remove obsolete files from " + swapped +
                                                      ": Not a directory"});
    }
    for (const char *f : {"a.1", "b.2", "sub/b.2"}) EXPECT_EQ(readFile(outside.file(f)), "keep") << f;
  }
}

TEST(TsdFilesTest, obsoleteFilesThatCannotBeDeletedFailTheRemoval)
{
  TestTempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  writeFile(dir.file(".obsolete/a.1"), "a");
  writeFile(dir.file(".obsolete/sub/b.2"), "b");
  ::chmod(dir.file(".obsolete").c_str(), 0755);
  ::chmod(dir.file(".obsolete/sub").c_str(), 0777); // only b.2 may go
  // Deleting a file needs write permission on its folder, which root does not need, hence the
  // other user. The child can hand back only a number: 0 when the removal failed with the right
  // lines, 1 when it claimed success, 2 when a line was absent or repeated.
  const int result = tstest::runAsNobody(
      [&]
      {
        TsLogCapture log;
        const bool removed = tsdRemoveObsolete(dir.path(), nullptr);
        const std::vector<std::string> lines = log.calls();
        const bool logged = std::count(lines.begin(), lines.end(),
                                       "Couldn't remove obsolete " + dir.file(".obsolete/a.1")) == 1 &&
                            std::count(lines.begin(), lines.end(),
                                       "Obsolete " + dir.file(".obsolete/sub/b.2") + " removed") == 1;
        return removed ? 1 : logged ? 0 : 2;
      });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(tsPathExists(dir.file(".obsolete/a.1")));
  EXPECT_FALSE(tsPathExists(dir.file(".obsolete/sub/b.2"))); // a failure does not stop the others
}

TEST(TsdFilesTest, obsoleteFolderThatCannotBeMadeFailsTheMove)
{
  TestTempDir dir;
  // A plain file holds the name, so the folder cannot be created, and the move must end before it
  // touches "x".
  writeFile(dir.file(".obsolete"), "a file in the way");
  writeFile(dir.file("x"), "x");
  TsLogCapture log;
  EXPECT_FALSE(tsdMoveToObsolete(dir.file("x"), dir.path()));
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Couldn't create folder " + dir.file(".obsolete")});
  EXPECT_EQ(readFile(dir.file("x")), "x");
}

TEST(TsdFilesTest, pathSetsAndMasks)
{
  TsPathSet paths;
  tsdAddPath(paths, "Data\\A.bin");
  tsdAddPath(paths, "data/a.BIN");
  tsdAddPath(paths, "./b/");
  // Backslashes become slashes, "./" and the final slash go, and paths that differ only in case
  // are one entry, which keeps its first spelling. The order ignores case as well: by plain bytes
  // "Data" would come before "b".
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()),
            (std::vector<std::string>{"b", "Data/A.bin"}));

  const std::set<std::string> masks{"*.log", "cache/*"};
  struct Case
  {
    const char *path;
    bool match;
  };
  const Case cases[] = {
      {"logs/run.LOG", true},
      {"cache/x/y.bin", true},
      {"data/cache/y.bin", false},
      {"log.txt", false},
  };
  for (const Case &c : cases) EXPECT_EQ(tsdPathMatchesAnyMask(c.path, masks), c.match) << c.path;
  EXPECT_TRUE(tsdPathMatchesAnyMask("deep/dir/readme.txt", TsPathSet{"README.TXT"})); // by file name
  EXPECT_FALSE(tsdPathMatchesAnyMask("a", std::set<std::string>{}));
}
