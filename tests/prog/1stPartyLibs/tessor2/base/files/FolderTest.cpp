#include "tessor2/base/tsFolder.h"

#include "tessor2/base/tsFile.h"
#include "support/deleteSwap.h"
#include "support/scopedEnv.h"
#include "support/testMounts.h"
#include "support/tsLogCapture.h"
#include "tsTestTree.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using tstest::exists;
using tstest::writeFile;

namespace
{
template <class Set> std::vector<std::string> asList(const Set &set)
{
  return std::vector<std::string>(set.begin(), set.end());
}

// dir: B.txt, a.txt, README, sub/c.txt, sub/deep/d.bin, other.d/e.txt
void makeTree(const TestTempDir &dir)
{
  writeFile(dir / "B.txt", "b");
  writeFile(dir / "a.txt", "a");
  writeFile(dir / "README", "r");
  writeFile(dir / "sub/c.txt", "c");
  writeFile(dir / "sub/deep/d.bin", "d");
  writeFile(dir / "other.d/e.txt", "e");
}
} // namespace

TEST(FolderTest, listFilesIsSortedCaseInsensitively)
{
  TestTempDir dir;
  writeFile(dir / "B.txt", "b");
  writeFile(dir / "a.txt", "a");
  writeFile(dir / "sub/c.txt", "c");
  const std::string d = dir.path();
  EXPECT_EQ(asList(tsListFiles(d, "*.*", true)),
            (std::vector<std::string>{d + "/a.txt", d + "/B.txt", d + "/sub/c.txt"}));
  EXPECT_EQ(asList(tsListFiles(d, "*.*", false)), (std::vector<std::string>{d + "/a.txt", d + "/B.txt"}));
}

TEST(FolderTest, namesThatDifferOnlyInLetterCaseAreTwoEntries)
{
  TestTempDir dir;
  writeFile(dir / "Save.dat", "1");
  writeFile(dir / "save.dat", "2");
  writeFile(dir / "Sub/x", "3");
  writeFile(dir / "sub/x", "4");
  const std::string d = dir.path();
  EXPECT_EQ(asList(tsListFiles(d, "*.*", true)),
            (std::vector<std::string>{d + "/Save.dat", d + "/save.dat", d + "/Sub/x", d + "/sub/x"}));
  EXPECT_EQ(asList(tsListFolders(d, "*.*", true)), (std::vector<std::string>{d + "/Sub", d + "/sub"}));
}

TEST(FolderTest, masksFollowTheFileNamePatternRules)
{
  TestTempDir dir;
  makeTree(dir);
  const std::string d = dir.path();
  struct Case
  {
    const char *mask;
    bool recursive;
    std::vector<std::string> files;
    std::vector<std::string> folders;
  } cases[] = {
      // "*.*" matches dotless names too.
      {"*.*",
       true,
       {"/a.txt", "/B.txt", "/other.d/e.txt", "/README", "/sub/c.txt", "/sub/deep/d.bin"},
       {"/other.d", "/sub", "/sub/deep"}},
      {"*", false, {"/a.txt", "/B.txt", "/README"}, {"/other.d", "/sub"}},
      // Recursion only enters folders whose names match: only other.d does.
      {"*.txt", true, {"/a.txt", "/B.txt"}, {}},
      {"*.d", true, {}, {"/other.d"}},
      // sub/deep matches, but sub does not, so it is never reached.
      {"*E*", true, {"/other.d/e.txt", "/README"}, {"/other.d"}},
      // Letter case is ignored; "stem.*" matches the dotless stem.
      {"readme.*", false, {"/README"}, {}},
      {"?.TXT", false, {"/a.txt", "/B.txt"}, {}},
      {"s*", true, {}, {"/sub"}},
  };
  for (const Case &c : cases)
  {
    std::vector<std::string> files, folders;
    for (const std::string &f : c.files) files.push_back(d + f);
    for (const std::string &f : c.folders) folders.push_back(d + f);
    EXPECT_EQ(asList(tsListFiles(d, c.mask, c.recursive)), files) << c.mask;
    EXPECT_EQ(asList(tsListFolders(d, c.mask, c.recursive)), folders) << c.mask;
  }
}

TEST(FolderTest, missingFolderListsNothingSilently)
{
  TsLogCapture log;
  EXPECT_TRUE(tsListFiles("/no/such/folder", "*.*", true).empty());
  EXPECT_TRUE(log.calls().empty());
}

TEST(FolderTest, searchDoesNotFollowLinkOutOfTheTree)
{
  TestTempDir outside;
  writeFile(outside / "secret.txt", "keep me");
  TestTempDir dir;
  writeFile(dir / "own.txt", "x");
  ::symlink(outside.path().c_str(), (dir / "link").c_str());
  ::symlink(dir.path().c_str(), (dir / "loop").c_str());

  const std::string d = dir.path();
  // Links are entries of their own, never entered.
  EXPECT_EQ(asList(tsListFiles(d, "*.*", true)),
            (std::vector<std::string>{d + "/link", d + "/loop", d + "/own.txt"}));
  EXPECT_TRUE(tsListFolders(d, "*.*", true).empty());

  TsLogCapture log;
  EXPECT_TRUE(tsRemoveTree(d, false));
  EXPECT_FALSE(exists(d));
  EXPECT_EQ(tstest::readFile(outside / "secret.txt"), "keep me");
  EXPECT_TRUE(log.contains("File " + d + "/link removed"));
}

namespace
{
// Swaps a folder of the tree for a symbolic link to another folder right after the first file
// delete is logged, i.e. between the listing and the deletes below that folder.
struct SwapAfterFirstRemoval
{
  static inline std::string swapFolder, linkTarget;
  static inline bool swapped = false;
  static void sink(const char *line)
  {
    if (swapped || std::string_view(line).find(" removed") == std::string_view::npos) return;
    swapped = true;
    std::filesystem::rename(swapFolder, swapFolder + ".moved");
    ::symlink(linkTarget.c_str(), swapFolder.c_str());
  }
};
} // namespace

TEST(FolderTest, removeTreeNeverFollowsAFolderSwappedForALinkAfterTheListing)
{
  TestTempDir outside;
  writeFile(outside / "2.txt", "keep");
  writeFile(outside / "sub/3.txt", "keep");
  TestTempDir dir;
  writeFile(dir / "a/1.txt", "x");
  writeFile(dir / "b/2.txt", "x");
  writeFile(dir / "b/sub/3.txt", "x");
  SwapAfterFirstRemoval::swapFolder = dir / "b";
  SwapAfterFirstRemoval::linkTarget = outside.path();
  SwapAfterFirstRemoval::swapped = false;
  const TsLogSink old = tsSetLogSink(&SwapAfterFirstRemoval::sink);
  const bool ok = tsRemoveTree(dir.path(), false);
  tsSetLogSink(old);
  ASSERT_TRUE(SwapAfterFirstRemoval::swapped);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tstest::readFile(outside / "2.txt"), "keep");
  EXPECT_EQ(tstest::readFile(outside / "sub/3.txt"), "keep");
  EXPECT_TRUE(exists(outside / "sub"));
  EXPECT_FALSE(exists(dir / "a"));
}

// Another user swaps the removed folder, or a folder in it, for a link to a folder outside between the
// guard's answer and the deletes (after the answer, or after the listing at the first delete): the
// removal works on the folder it opened and judged, and deletes nothing through the link. The outside
// folder holds the same names as the tree, so any delete through the link would take one of them.
TEST(FolderTest, removeTreeDeletesNothingThroughAFolderSwappedAfterTheGuardsAnswer)
{
  struct Case
  {
    const char *name;
    vnfs::DeleteMoment moment;
    const char *swapped; // below the removed folder; empty: the folder itself
  } cases[] = {
      {"the folder, once the guard allowed it", vnfs::DeleteMoment::Allowed, ""},
      {"the folder, at the first delete", vnfs::DeleteMoment::Deleting, ""},
      {"a folder in it, at the first delete", vnfs::DeleteMoment::Deleting, "/sub"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestTempDir dir, outside;
    const std::string tree = dir / "tree";
    // What the tree's names reach through a link in the place of the tree or of sub.
    const char *const outsideNames[] = {"a.txt", "sub/b.txt", "sub/deep/c.txt", "b.txt", "deep/c.txt"};
    for (const char *f : {"a.txt", "sub/b.txt", "sub/deep/c.txt"}) writeFile(tree + "/" + f, "x");
    for (const char *f : outsideNames) writeFile(outside / f, "keep");
    TestDeleteSwap swap(c.moment, tree, tree + c.swapped, outside.path());
    TsLogCapture quiet;
    tsRemoveTree(tree, true);
    ASSERT_TRUE(swap.swapped());
    for (const char *f : outsideNames) EXPECT_EQ(tstest::readFile(outside / f), "keep") << f;
    if (!*c.swapped)
    {
      EXPECT_TRUE(std::filesystem::is_empty(tree + ".moved")) << "the folder held is the one emptied";
    }
  }
}

TEST(FolderTest, removeTreeLogsEachRemovalAndHonoursKeepFlag)
{
  for (bool keep : {true, false})
  {
    TestTempDir dir;
    makeTree(dir);
    const std::string d = dir.path();
    TsLogCapture log;
    EXPECT_TRUE(tsRemoveTree(d, keep));
    EXPECT_EQ(exists(d), keep);
    if (keep)
    {
      EXPECT_TRUE(std::filesystem::is_empty(d));
    }
    const auto lines = log.calls();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "File " + d + "/a.txt removed");
    // Folders go deepest first, after every file.
    EXPECT_EQ(lines[6], "Folder " + d + "/sub/deep removed");
    EXPECT_EQ(lines[7], "Folder " + d + "/sub removed");
    EXPECT_EQ(lines[8], "Folder " + d + "/other.d removed");
  }
}

TEST(FolderTest, removeTreeOfEmptyPathLeavesTheWorkingFolderAlone)
{
  // An empty folder setting must not turn an uninstall into "empty the current folder".
  TestTempDir dir;
  writeFile(dir / "precious.txt", "x");
  writeFile(dir / "sub/more.txt", "y");
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof(saved)), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  TsLogCapture log;
  for (bool keep : {true, false}) EXPECT_FALSE(tsRemoveTree("", keep));
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"Couldn't remove folder ", "Couldn't remove folder "}));
  EXPECT_TRUE(exists(dir / "precious.txt"));
  EXPECT_TRUE(exists(dir / "sub/more.txt"));
}

// The tree removal asks the folder guard: the home folder, a folder that holds it (the root too) and a
// link to either keep everything, and the removal says why.
TEST(FolderTest, removeTreeLeavesAFolderTheGuardRefuses)
{
  TestTempDir dir;
  writeFile(dir / "home/diary.txt", "mine");
  writeFile(dir / "beside/old.tmp", "x");
  ASSERT_EQ(::symlink((dir / "home").c_str(), (dir / "link").c_str()), 0);
  ScopedEnv home("HOME", (dir / "home").c_str());
  const std::string h = dir / "home";
  struct Case
  {
    std::string folder, line;
  } cases[] = {
      {h, h + " is the home folder"},
      {dir / "link", dir / "link (that is " + h + ") is the home folder"},
      {dir.path(), dir.path() + " holds the home folder " + h},
      {dir / "beside/..", dir / "beside/.. (that is " + dir.path() + ") holds the home folder " + h},
  };
  for (const Case &c : cases)
    for (bool keep : {true, false})
    {
      SCOPED_TRACE(c.folder);
      TsLogCapture log;
      EXPECT_FALSE(tsRemoveTree(c.folder, keep));
      EXPECT_EQ(log.calls(), std::vector<std::string>{"Refusing to remove the contents of " + c.folder + ": " + c.line});
      EXPECT_EQ(tstest::readFile(dir / "home/diary.txt"), "mine");
      EXPECT_TRUE(exists(dir / "beside/old.tmp"));
      EXPECT_TRUE(exists(dir / "link"));
    }
  TsLogCapture quiet;
  EXPECT_TRUE(tsRemoveTree(dir / "beside", false));
  EXPECT_FALSE(exists(dir / "beside"));
}

TEST(FolderTest, removeTreeRemovesNamesThatDifferOnlyInCaseOrHoldABackslash)
{
  TestTempDir dir;
  writeFile(dir / "x/A.txt", "1");
  writeFile(dir / "x/a.txt", "2");
  writeFile(dir / "X/b.txt", "3");
  // A backslash is an ordinary character of a name here, never a separator.
  writeFile(dir / "x\\y.txt", "4");
  writeFile(dir / "s\\t/z.txt", "5");
  // The listing keeps them apart, and removal must not leave one behind.
  EXPECT_EQ(tsListFiles(dir / "x", "*.*", false).size(), 2u);
  EXPECT_TRUE(tsRemoveTree(dir.path(), true));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FolderTest, removeTreeReportsFailuresAndGoesOn)
{
  TestTempDir dir;
  writeFile(dir / "mine/a.txt", "a");
  writeFile(dir / "locked/b.txt", "b");
  writeFile(dir / "z.txt", "z");
  // Everything belongs to nobody except "locked", which nobody cannot change.
  for (const char *p : {"", "/mine", "/mine/a.txt", "/z.txt"})
    ::chown((dir.path() + p).c_str(), tstest::kNobody, tstest::kNobody);
  ::chmod(dir.path().c_str(), 0755);
  const std::string d = dir.path();
  const int rc = tstest::runAsNobody(
      [&]
      {
        TsLogCapture log;
        int bad = 0;
        if (tsRemoveTree(d, false)) bad |= 1;
        if (!log.contains("Couldn't remove file " + d + "/locked/b.txt")) bad |= 2;
        if (!log.contains("Couldn't remove folder " + d + "/locked") ||
            !log.contains("Couldn't remove folder " + d))
          bad |= 4;
        // The failure stopped nothing else.
        if (!log.contains("File " + d + "/z.txt removed") || !log.contains("Folder " + d + "/mine removed"))
          bad |= 8;
        return bad;
      });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(exists(d + "/locked/b.txt"));
  EXPECT_FALSE(exists(d + "/z.txt"));
}

TEST(FolderTest, createFolderTreeCreatesEveryMissingLevel)
{
  TestTempDir dir;
  EXPECT_TRUE(tsCreateFolderTree(dir / "a/b/c"));
  EXPECT_TRUE(tsIsFolder(dir / "a/b/c"));
  EXPECT_TRUE(tsCreateFolderTree(dir / "a/b/c")) << "existing tree";

  writeFile(dir / "file", "x");
  TsLogCapture log;
  EXPECT_FALSE(tsCreateFolderTree(dir / "file/sub"));
  EXPECT_FALSE(tsCreateFolderTree(""));
  EXPECT_FALSE(tsCreateFolderTree("//server/share"));
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"Couldn't create folder " + (dir / "file"),
                                                   "Couldn't create folder ", "Couldn't create folder "}));
}

TEST(FolderTest, backslashIsPartOfANameWhenCreatingAndListing)
{
  // "Back\\Slash" beside "Back/Slash": each call must act on the first and leave the second alone.
  TestTempDir dir;
  writeFile(dir / "Back/Slash/keep.txt", "k");
  const std::string folder = dir / "Back\\Slash";
  TsLogCapture log;
  EXPECT_TRUE(tsCreateFolderTree(folder + "/.log\\dir/"));
  EXPECT_TRUE(tsIsFolder(folder + "/.log\\dir"));
  writeFile(folder + "/a.txt", "a");
  writeFile(folder + "/sub/b\\c.txt", "b");
  EXPECT_EQ(asList(tsListFiles(folder, "*.*", true)),
            (std::vector<std::string>{folder + "/a.txt", folder + "/sub/b\\c.txt"}));
  EXPECT_EQ(asList(tsListFolders(folder, "*", true)),
            (std::vector<std::string>{folder + "/.log\\dir", folder + "/sub"}));
  EXPECT_TRUE(log.calls().empty());
  EXPECT_EQ(asList(tsListFiles(dir / "Back", "*.*", true)),
            (std::vector<std::string>{dir / "Back/Slash/keep.txt"}));
  EXPECT_FALSE(exists(dir / "Back/Slash/.log"));
}

TEST(FolderTest, createFolderTreeSucceedsWhenAnotherThreadCreatesTheSameLevels)
{
  // Workers that unpack into one tree create its folders at the same moment; a level made by
  // another thread between the test and the creation is not a failure.
  TestTempDir dir;
  TsLogCapture log;
  constexpr int kRounds = 20, kThreads = 4;
  for (int round = 0; round < kRounds; ++round)
  {
    const std::string base = dir / ("r" + std::to_string(round) + "/a/b/c/d");
    std::atomic<int> ready{0}, failures{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i)
      workers.emplace_back(
          [&, i]
          {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield(); // start together
            if (!tsCreateFolderTree(base + "/" + std::to_string(i))) failures.fetch_add(1);
          });
    for (std::thread &t : workers) t.join();
    EXPECT_EQ(failures.load(), 0) << "round " << round;
    for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(tsIsFolder(base + "/" + std::to_string(i)));
  }
  EXPECT_TRUE(log.calls().empty());
}

TEST(FolderTest, createFolderTreeUnderUnwritableParentNamesThatLevel)
{
  TestTempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string d = dir.path();
  const int rc = tstest::runAsNobody(
      [&]
      {
        TsLogCapture log;
        if (tsCreateFolderTree(d + "/a/b")) return 1;
        return log.calls() == std::vector<std::string>{"Couldn't create folder " + d + "/a"} ? 0 : 2;
      });
  EXPECT_EQ(rc, 0);
}

TEST(FolderTest, makeAndRemoveSingleFolders)
{
  TestTempDir dir;
  EXPECT_TRUE(tsMakeFolder(dir / "one"));
  EXPECT_FALSE(tsMakeFolder(dir / "one")) << "already there";
  EXPECT_FALSE(tsMakeFolder(dir / "x/y")) << "parent missing";
  writeFile(dir / "one/f", "x");
  EXPECT_FALSE(tsRemoveFolder(dir / "one")) << "not empty";
  ::unlink((dir / "one/f").c_str());
  EXPECT_TRUE(tsRemoveFolder(dir / "one"));
}

TEST(FolderTest, folderMetTwiceThroughBindMountIsEnteredOnce)
{
  TestTempDir dir;
  writeFile(dir / "a/f.txt", "x");
  std::filesystem::create_directory(dir / "a/loop");
  const std::string d = dir.path();
  // A private mount namespace in a child, so the bind mount never shows outside the test.
  const int rc = testRunInChild(
      [&d]
      {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(d.c_str(), (d + "/a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
          return 77;
        TsLogCapture log;
        const auto files = tsListFiles(d, "*.*", true);
        // The bind mount is a mount point below the listed folder: left out, never entered.
        if (!log.contains("Leaving mount point " + d + "/a/loop as it is")) return 1;
        return asList(files) == std::vector<std::string>{d + "/a/f.txt"} ? 0 : 2;
      });
  if (rc == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
}

// A tree removal leaves what is mounted below the folder it empties, and says so once for each mount
// point: a bind mount of the home folder (same file system, same device number), another file system
// and a file of the home bind-mounted over a file. Before, the removal walked into the folders and
// emptied them.
TEST(FolderTest, removeTreeLeavesWhatIsMountedBelowTheFolder)
{
  TestTempDir dir;
  const std::string d = dir.path(), cache = dir / "cache";
  writeFile(dir / "home/diary.txt", "dear diary");
  writeFile(dir / "home/docs/letter.txt", "a letter");
  writeFile(dir / "cache/junk.bin", "j");
  writeFile(dir / "cache/deep/old.bin", "o");
  std::filesystem::create_directories(dir / "cache/deep/homemnt");
  std::filesystem::create_directories(dir / "cache/tmp");
  writeFile(dir / "cache/profile", "p");
  // A private mount namespace in a child, so the mounts never show outside the test.
  const int rc = testRunInChild(
      [&]
      {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((d + "/home").c_str(), (cache + "/deep/homemnt").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("none", (cache + "/tmp").c_str(), "tmpfs", 0, nullptr) != 0 ||
            ::mount((d + "/home/diary.txt").c_str(), (cache + "/profile").c_str(), nullptr, MS_BIND, nullptr) != 0)
          return 77;
        writeFile(cache + "/tmp/held.txt", "t");
        TsLogCapture log;
        tsRemoveTree(cache, true);
        for (const std::string &mountPoint : {cache + "/deep/homemnt", cache + "/tmp", cache + "/profile"})
          if (log.count("Leaving mount point " + mountPoint + " as it is") != 1) return 1;
        if (exists(cache + "/junk.bin") || exists(cache + "/deep/old.bin")) return 2;
        if (tstest::readFile(cache + "/tmp/held.txt") != "t" || log.contains("Couldn't remove file " + cache + "/profile"))
          return 3;
        return tstest::readFile(cache + "/deep/homemnt/docs/letter.txt") == "a letter" ? 0 : 4;
      });
  if (rc == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tstest::readFile(dir / "home/diary.txt"), "dear diary");
  EXPECT_EQ(tstest::readFile(dir / "home/docs/letter.txt"), "a letter");
}

// A folder that is an overlay of two file systems (a lower and an upper tmpfs, as a live system or a
// container has it) lists every file of both layers and a tree removal empties it; only a file system
// mounted inside the overlay is left, as any mount point is. Before, the files' devices, which are their
// layers', made each of them a mount point: the listing was empty and the removal deleted nothing.
TEST(FolderTest, anOverlayOfTwoFileSystemsIsListedAndEmptiedAsOneFolder)
{
  TestTempDir dir;
  const std::string folder = dir / "overlay";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(dir / "layers");
  const int rc = testRunInChild(
      [&]
      {
        if (!testPrivateMountNamespace() ||
            !testMountOverlay(folder, dir / "layers", {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"mnt/x", ""}},
                              {{"c.txt", "c"}, {"sub/d.txt", "d"}}) ||
            ::mount("none", (folder + "/mnt").c_str(), "tmpfs", 0, nullptr) != 0)
          return 77;
        writeFile(folder + "/mnt/held.txt", "t");
        TsLogCapture log;
        const std::vector<std::string> expected = {folder + "/a.txt", folder + "/c.txt",
                                                   folder + "/sub/b.txt", folder + "/sub/d.txt"};
        if (asList(tsListFiles(folder, "*.*", true)) != expected) return 1;
        if (asList(tsListFolders(folder, "*.*", true)) != std::vector<std::string>{folder + "/sub"}) return 2;
        if (log.count("Leaving mount point " + folder + "/mnt as it is") != 2 || log.anyContains("a.txt"))
          return 3;
        tsRemoveTree(folder, true);
        if (!tsListFiles(folder, "*.*", true).empty() || exists(folder + "/sub")) return 4;
        return tstest::readFile(folder + "/mnt/held.txt") == "t" ? 0 : 5;
      });
  if (rc == 77) GTEST_SKIP() << "no mount namespace or overlay here";
  EXPECT_EQ(rc, 0);
}
