#include "updater/tsUpdaterStatus.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine2/ioSys/dataBlock.h"
#include "support/deleteSwap.h"
#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsTspPath.h"
#include "tessor2/downloader/ITessor2Tsp.h"
#include "tessor2/downloader/tsdTsp.h"
#include "updater/TsUpdaterOptions.h"
#include "updaterTestSupport.h"

namespace
{

// A manifest view of the files given to it.
class FakeTsp final : public ITessor2Tsp
{
public:
  struct File final : ITessor2TspFile
  {
    File(std::string p, int64_t s, int st, std::vector<std::string> t)
        : path(std::move(p)), size(s), state(st), tags(std::move(t))
    {
    }
    const char *getPath() override { return path.c_str(); }
    const char *getHash() override { return ""; }
    int64_t getSize() override { return size; }
    int getTagCount() override { return int(tags.size()); }
    const char *getTag(int i) override { return i >= 0 && i < int(tags.size()) ? tags[i].c_str() : nullptr; }
    bool getFlag() override { return false; }
    int getKind() override { return 0; }
    bool isInPack(const char *) override { return false; }
    int getState() override { return state; }

    std::string path;
    int64_t size;
    int state;
    std::vector<std::string> tags;
  };

  explicit FakeTsp(std::vector<File> files, bool *released, std::string version = "1.0")
      : files_(std::move(files)), released_(released), version_(std::move(version))
  {
  }
  const char *getName() override { return "game"; }
  const char *getVersion() override { return version_.c_str(); }
  int getPieceLength() override { return 16384; }
  int getFileCount() override { return int(files_.size()); }
  ITessor2TspFile *getFile(int i) override { return i >= 0 && i < int(files_.size()) ? &files_[i] : nullptr; }
  void release() override
  {
    *released_ = true;
    delete this;
  }

private:
  std::vector<File> files_;
  bool *released_;
  std::string version_;
};

class StatusFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    quietBlkReader();
    options.project = "game";
    options.folder = dir.path();
  }

  TestTempDir dir;
  TsUpdaterOptions options;
  TsLogCapture log;
};

TEST_F(StatusFileTest, thePathIsInTheContentFolderNamedAfterTheProject)
{
  options.project = "game.beta";
  EXPECT_EQ(tsUpdaterStatusBlkPath(options, false), dir.file("content/game.blk"));
  EXPECT_FALSE(tsIsFolder(dir.file("content")));
  EXPECT_EQ(tsUpdaterStatusBlkPath(options, true), dir.file("content/game.blk"));
  EXPECT_TRUE(tsIsFolder(dir.file("content")));
  // Named as the manifest is (tsTspPath), whatever dots the name holds.
  for (const char *project : {"game", "a.b.c", ".hidden", "game.tsp"})
  {
    const std::string manifest = tsSysPathGetFileName(tsTspPath(dir.path(), project));
    EXPECT_EQ(tsUpdaterStatusBlkPath(dir.path(), project),
              dir.file("content/" + manifest.substr(0, manifest.size() - 4) + ".blk"))
        << project;
  }
  EXPECT_EQ(tsUpdaterStatusBlkPath(dir.path(), "a.b.c"), dir.file("content/a.b.blk"));
}

// The status file keeps the version the game was last whole at: the manifest's own once every file is
// complete or left out, else the one it held, so that a repair of the installed version keeps that
// version installed and an update to a new one keeps the previous one until the new one is whole. A
// status file written before it held the version is judged by what it says of the files.
TEST_F(StatusFileTest, theStatusFileKeepsTheVersionTheGameWasLastWholeAt)
{
  const std::string status = dir.file("content/game.blk");
  const std::string manifest = dir.file("game.tsp");
  const std::string previous = dir.file("game_old.tsp");
  const auto kept = [](const std::string &version) { return "installed_version:t=\"" + version + "\"\n"; };
  const auto file = [](int state)
  { return "file{ path:t=\"a\"; status:i=" + std::to_string(state) + "; }\n"; };
  struct Case
  {
    const char *what;
    std::string before;   // the status file before the save; "" for none
    int age;              // seconds the status file is older than the manifest
    std::string previous; // the previous manifest's version; "" for none
    int state;            // the state of the view's one file
    std::string expected;
  };
  const Case cases[] = {
      {"whole, over no file", "", 0, "", TSD_FILE_COMPLETE, "3"},
      {"whole, over a file of the version before", kept("2") + file(TSD_FILE_COMPLETE), 5, "2",
       TSD_FILE_UNWANTED, "3"},
      {"a repair of the installed version", kept("3") + file(TSD_FILE_COMPLETE), 0, "2", TSD_FILE_PENDING,
       "3"},
      {"an update not whole yet", kept("2") + file(TSD_FILE_COMPLETE), 5, "2", TSD_FILE_PENDING, "2"},
      {"never whole, a previous manifest beside", kept("") + file(TSD_FILE_PENDING), 0, "2", TSD_FILE_UNKNOWN,
       ""},
      {"a first installation", "", 0, "", TSD_FILE_PENDING, ""},
      {"an old file whole for this manifest", file(TSD_FILE_COMPLETE), 0, "2", TSD_FILE_PENDING, "3"},
      {"an old file whole for the manifest replaced", file(TSD_FILE_COMPLETE), 5, "2", TSD_FILE_PENDING, "2"},
      {"an old file of a first installation", file(TSD_FILE_PENDING), 0, "", TSD_FILE_PENDING, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ::unlink(status.c_str());
    ::unlink(previous.c_str());
    put(manifest, "d3:tspd7:version1:3ee");
    if (!c.previous.empty())
      put(previous, "d3:tspd7:version" + std::to_string(c.previous.size()) + ":" + c.previous + "ee");
    if (!c.before.empty())
    {
      put(status, c.before);
      struct stat m;
      ASSERT_EQ(stat(manifest.c_str(), &m), 0);
      const timespec times[2] = {m.st_mtim, {m.st_mtim.tv_sec - c.age, m.st_mtim.tv_nsec}};
      ASSERT_EQ(utimensat(AT_FDCWD, status.c_str(), times, 0), 0);
    }
    bool released = false;
    tsUpdaterSaveTspStatus(options, new FakeTsp({{"a", 1, c.state, {}}}, &released, "3"));
    DataBlock blk;
    ASSERT_TRUE(blk.load(status.c_str()));
    EXPECT_STREQ(blk.getStr("installed_version", "(none)"), c.expected.c_str());
    EXPECT_EQ(blk.blockCount(), 1);
  }
}

TEST_F(StatusFileTest, oneFileBlockPerManifestFileInManifestOrder)
{
  bool released = false;
  auto *view = new FakeTsp({{"z\\bin\\game.bin", 5000000000LL, 1, {}},
                            {"a.txt", 3, 3, {"pack_hq", "base"}},
                            {"./m/data.dat", 0, 2, {}}},
                           &released);

  tsUpdaterSaveTspStatus(options, view);

  EXPECT_TRUE(released);
  const std::string path = dir.file("content/game.blk");
  EXPECT_TRUE(log.contains(path + " saved"));
  DataBlock blk;
  ASSERT_TRUE(blk.load(path.c_str()));
  ASSERT_EQ(blk.blockCount(), 3);
  const struct
  {
    const char *path;
    int64_t size;
    int status;
    std::vector<std::string> tags;
  } expected[] = {
      {"z/bin/game.bin", 5000000000LL, 1, {}},
      {"a.txt", 3, 3, {"pack_hq", "base"}},
      {"m/data.dat", 0, 2, {}},
  };
  for (int i = 0; i < 3; i++)
  {
    SCOPED_TRACE(i);
    const DataBlock *file = blk.getBlock(i);
    EXPECT_STREQ(file->getBlockName(), "file");
    EXPECT_STREQ(file->getStr("path", ""), expected[i].path);
    const int size = file->findParam(file->getNameId("size"));
    ASSERT_GE(size, 0);
    EXPECT_EQ(file->getParamType(size), DataBlock::TYPE_INT64);
    EXPECT_EQ(file->getInt64(size), expected[i].size);
    EXPECT_EQ(file->getInt("status", -1), expected[i].status);
    const DataBlock *tags = file->getBlockByName(file->getNameId("tags"));
    if (expected[i].tags.empty())
    {
      EXPECT_EQ(tags, nullptr);
      continue;
    }
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->paramCount(), int(expected[i].tags.size()));
    for (int t = 0; t < tags->paramCount(); t++)
    {
      EXPECT_STREQ(tags->getName(tags->getParamNameId(t)), "tag");
      EXPECT_EQ(tags->getStr(t), expected[i].tags[t]);
    }
  }
}

TEST_F(StatusFileTest, withoutAManifestViewNothingIsWritten)
{
  tsUpdaterSaveTspStatus(options, nullptr);
  EXPECT_TRUE(log.contains("Couldn't get .tsp status for project game"));
  EXPECT_FALSE(tsPathExists(dir.file("content/game.blk")));
}

TEST_F(StatusFileTest, aStatusFileThatCannotBeSavedIsLogged)
{
  // A folder that holds a file takes the status file's place.
  put(dir.file("content/game.blk/keep"), "x");
  bool released = false;
  tsUpdaterSaveTspStatus(options, new FakeTsp({{"a", 1, 1, {}}}, &released));
  EXPECT_TRUE(released);
  EXPECT_TRUE(log.contains("Couldn't save " + dir.file("content/game.blk")));
  EXPECT_TRUE(tsPathExists(dir.file("content/game.blk/keep")));
}

TEST_F(StatusFileTest, theStatusOfAGameFolderIsReadFromThatFolderAsNamed)
{
  // "Back\\Slash" and "Back/Slash" are two game folders; each status is read from its own folder.
  const std::string own = tsUpdaterStatusBlkPath(dir.file("Back\\Slash"), "game");
  const std::string other = tsUpdaterStatusBlkPath(dir.file("Back/Slash"), "game");
  EXPECT_EQ(own, dir.file("Back\\Slash/content/game.blk"));
  const std::string complete = "file{ path:t=\"a\"; status:i=" + std::to_string(TSD_FILE_COMPLETE) + "; }\n";
  const std::string fetching = "file{ path:t=\"a\"; status:i=" + std::to_string(TSD_FILE_UNKNOWN) + "; }\n";
  struct Case
  {
    const char *what;
    std::string ownStatus, otherStatus; // "" for no file
    bool complete;
  };
  const Case cases[] = {
      {"its own file says incomplete, the other's complete", fetching, complete, false},
      {"its own file says complete, the other has none", complete, "", true},
      {"its own file says complete, the other's incomplete", complete, fetching, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(tsCreateFolderTree(tsPathGetParent(other)));
    ASSERT_TRUE(tsCreateFolderTree(dir.file("Back\\Slash/content")));
    ::unlink(own.c_str());
    ::unlink(other.c_str());
    if (!c.ownStatus.empty()) test_files::write_file(own, c.ownStatus);
    if (!c.otherStatus.empty()) test_files::write_file(other, c.otherStatus);
    EXPECT_EQ(tsUpdaterStatusSaysComplete(own, 1), c.complete);
  }
}

TEST_F(StatusFileTest, cacheFoldersAreEmptiedButKeptAndLinksAreNotFollowed)
{
  const std::string cache = dir.file("cache");
  const std::string empty = dir.file("empty");
  put(dir.file("cache/a.bin"), "a");
  put(dir.file("cache/sub/deeper/b"), "b");
  put(dir.file("cache/sub/c.dat"), "c");
  put(dir.file("cache/Sub/C.dat"), "C"); // another folder and file than sub/c.dat
  ASSERT_EQ(::mkdir(dir.file("cache/emptysub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
  put(dir.file("outside/keep.txt"), "keep");
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("cache/link").c_str()), 0);
  options.cacheFolderPaths = {cache, empty, dir.file("absent")};

  tsUpdaterClearCacheFolders(options);

  EXPECT_TRUE(tsIsFolder(cache));
  EXPECT_TRUE(tsListFiles(cache, "*.*", true).empty());
  EXPECT_TRUE(tsListFolders(cache, "*.*", true).empty());
  EXPECT_TRUE(tsPathExists(dir.file("outside/keep.txt")));
  EXPECT_TRUE(log.contains("Removing " + cache + "..."));
  EXPECT_FALSE(log.contains("Removing " + empty + "..."));
  EXPECT_FALSE(log.anyContains("Couldn't remove"));
}

// The cache folders are held from the job's start. One swapped for a link to a sibling folder while the
// job waited (for the version request), or swapped, or a folder in it swapped, between the guard's
// answer and the deletes, leads no delete through the link: the sibling keeps its files, and the folder
// held (the one that was there) is the one emptied.
TEST_F(StatusFileTest, aCacheFolderSwappedForALinkIsNotFollowed)
{
  struct Case
  {
    const char *name;
    std::optional<vnfs::DeleteMoment> moment; // none: swapped while the job waits, before the clean-up
    const char *swapped;                      // below the cache folder; empty: the folder itself
  } cases[] = {
      {"the folder, while the job waits", std::nullopt, ""},
      {"the folder, once the guard allowed it", vnfs::DeleteMoment::Allowed, ""},
      {"the folder, at the first delete", vnfs::DeleteMoment::Deleting, ""},
      {"a folder in it, at the first delete", vnfs::DeleteMoment::Deleting, "/sub"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    TestTempDir root;
    const std::string cache = root.file("game/cache"), sibling = root.file("game/saves");
    const char *const siblingNames[] = {"a.bin", "sub/b.bin", "b.bin"};
    for (const char *f : {"a.bin", "sub/b.bin"}) put(cache + "/" + f, "x");
    for (const char *f : siblingNames) put(sibling + "/" + f, "keep");
    options.folder = root.file("game");
    options.cacheFolderPaths = {cache};
    TsUpdaterCacheFolders held(options);
    const std::string folder = cache + c.swapped;
    std::optional<TestDeleteSwap> swap;
    if (c.moment)
      swap.emplace(*c.moment, cache, folder, sibling);
    else
    {
      ASSERT_EQ(::rename(folder.c_str(), (folder + ".moved").c_str()), 0);
      ASSERT_EQ(::symlink(sibling.c_str(), folder.c_str()), 0);
    }
    testing::internal::CaptureStdout();
    held.clear();
    testing::internal::GetCapturedStdout();
    if (swap)
    {
      ASSERT_TRUE(swap->swapped());
    }
    for (const char *f : siblingNames) EXPECT_EQ(test_files::read_file(sibling + "/" + f), "keep") << f;
    if (!*c.swapped)
    {
      EXPECT_TRUE(tsListFiles(cache + ".moved", "*.*", true).empty()) << "the folder held is the one emptied";
    }
  }
}

} // namespace
