// The fast check against fixture folders: what becomes pending, the file states, archive entries
// verified and repaired, pack request files, and a stop.
#include "actionsFixture.h"

#include "support/testFiles.h"
#include "support/testProcess.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/TsdTspStatus.h"

namespace
{
constexpr int64_t kOdd = 1001;  // a time FAT cannot store
// FAT keeps write times in steps of two seconds, so 1000 can be stored exactly.
constexpr int64_t kEven = 1000;

class CheckActionTest : public ActionTest
{
protected:
  // a.bin (odd time), b.bin (even time), n.bin (no time), a pack file and an archive with one entry.
  void makeFixture()
  {
    // The archive comes first because its bytes go into the manifest as data.zip. readme.txt is no
    // manifest file: the check reaches it as an entry of that archive. The lo pack matches no file
    // at all.
    zip = zipBytes(games.file("scratch.zip"), {{"readme.txt", "unpacked text\n"}});
    makeInstalledGame({{"a.bin", "aaaaa", kOdd},
                       {"b.bin", "bbb", kEven},
                       {"n.bin", "nn", 0},
                       {"hq/p.dat", "pack", kEven},
                       {"data.zip", zip, kEven}},
                      {{"pack_hq", {"hq/*"}}, {"bin", {"data.zip"}}, {"pack_lo", {"lo/*"}}});
    writeAt(folder + "/readme.txt", "unpacked text\n", 1600000000);
  }

  std::vector<int32_t> states(TsdProject &project)
  {
    std::vector<int32_t> out;
    // The check may still be at work on its own thread, so the states are copied under the
    // project's lock; they come in manifest order.
    std::lock_guard<std::recursive_mutex> lock(project.tspLock());
    for (const TsdTspFileRecord &f : project.tspData().files) out.push_back(f.state);
    return out;
  }

  std::string zip;
};

TEST_F(CheckActionTest, findsThePendingFilesOfEachFixtureFolder)
{
  enum Fs { kExt4, kFat };
  struct Case
  {
    const char *name;
    Fs fs;
    std::function<void(const std::string &folder)> change;
    Names pending; // empty: onCheckOk
  };
  // On FAT, a.bin's time of 1001 is accepted as 1000 or 1002, while 1001 itself counts as wrong;
  // an even time must match exactly. Elsewhere an odd time must match exactly too. A manifest time
  // of 0 switches the time check off.
  const std::vector<Case> cases = {
      {"as installed", kExt4, [](const std::string &) {}, {}},
      {"missing", kExt4, [](const std::string &f) { tsDeleteFile(f + "/a.bin"); }, {"a.bin"}},
      {"wrong size", kExt4, [](const std::string &f) { writeAt(f + "/b.bin", "bbbb", kEven); }, {"b.bin"}},
      {"wrong time", kExt4, [](const std::string &f) { tsSetFileTime(f + "/b.bin", kEven + 2); }, {"b.bin"}},
      {"no time in the manifest", kExt4, [](const std::string &f) { tsSetFileTime(f + "/n.bin", 5); }, {}},
      {"odd time one second early on FAT", kFat, [](const std::string &f) { tsSetFileTime(f + "/a.bin", kOdd - 1); }, {}},
      {"odd time one second late on FAT", kFat, [](const std::string &f) { tsSetFileTime(f + "/a.bin", kOdd + 1); }, {}},
      {"odd time itself on FAT", kFat, [](const std::string &) {}, {"a.bin"}},
      {"even time off by one on FAT", kFat,
       [](const std::string &f)
       {
         // a.bin must get a time that FAT could hold, or it would be pending as well and blur what
         // is tested for b.bin.
         tsSetFileTime(f + "/a.bin", kOdd + 1);
         tsSetFileTime(f + "/b.bin", kEven + 1);
       },
       {"b.bin"}},
      {"odd time off by one elsewhere", kExt4, [](const std::string &f) { tsSetFileTime(f + "/a.bin", kOdd + 1); }, {"a.bin"}},
      // The archive's time is wrong: it is pending and never opened, so its damaged entry stays.
      {"archive with a wrong time", kExt4,
       [](const std::string &f)
       {
         tsSetFileTime(f + "/data.zip", kEven + 4);
         writeAt(f + "/readme.txt", "damaged\n", 1600000000);
       },
       {"data.zip"}},
      {"two files in manifest order", kExt4,
       [](const std::string &f)
       {
         tsDeleteFile(f + "/b.bin");
         tsDeleteFile(f + "/a.bin");
       },
       {"a.bin", "b.bin"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeSystem fake;
    // The volume type is faked, so a.bin really has its odd second in the FAT cases, which a true
    // FAT disk could not keep.
    fake.volumeMagic = c.fs == kFat ? 0x4d44 : 0xEF53;
    fake.volumeTypeName = c.fs == kFat ? "vfat" : "ext4";
    FakeSystemScope fakeScope(fake);
    makeFixture();
    c.change(folder);
    // Declared outside the block so that it outlives the loader that reports to it.
    ListCallback listCb;
    {
      auto checker = this->scope.makeLoader();
      ITessor2DownloaderProject *p = checker->openProject("game", folder.c_str(), &listCb);
      ASSERT_NE(p, nullptr);
      TsdProject &project = *static_cast<TsdProject *>(p);
      // Without the pack, hq/p.dat would be left out of the check and could not end in state 1.
      project.enablePack("hq");
      project.startCheck();
      ASSERT_TRUE(waitFor([&] { return listCb.has("check ok") || listCb.has("check done"); }));
      // The report can come before the action has ended, so the states are read after it has
      // logged its end.
      waitFor([&] { return log.contains("Fast check done"); });
      const std::vector<int32_t> got = states(project);
      if (c.pending.empty())
      {
        EXPECT_TRUE(listCb.has("check ok"));
        EXPECT_EQ(got, (std::vector<int32_t>{1, 1, 1, 1, 1}));
      }
      else
      {
        EXPECT_EQ(listCb.list(), c.pending);
        // One pending file is enough to keep state 1 from the others: files that passed stay
        // unknown.
        std::vector<int32_t> expected(5, TSD_FILE_UNKNOWN);
        const char *paths[] = {"a.bin", "b.bin", "n.bin", "hq/p.dat", "data.zip"};
        for (size_t i = 0; i < 5; ++i)
          if (std::find(c.pending.begin(), c.pending.end(), paths[i]) != c.pending.end()) expected[i] = TSD_FILE_PENDING;
        EXPECT_EQ(got, expected);
      }
    }
    tsRemoveTree(folder, false);
    // A line left from this round would satisfy the next round's wait for the end at once.
    log.clear();
  }
}

TEST_F(CheckActionTest, anUpdateListShortCircuitsEveryFileCheck)
{
  makeFixture();
  tsDeleteFile(folder + "/a.bin"); // never looked at
  // gone/x.bin is not in the manifest, yet it is reported; it just has no state to change.
  ASSERT_TRUE(tsdWriteUpdateList(folder + "/game.tsp", {"b.bin", "gone/x.bin"}));
  TsdProject &project = open(folder, list);
  runToEnd([&] { project.startCheck(); }, "check done");
  EXPECT_EQ(list.list(), (Names{"b.bin", "gone/x.bin"}));
  // 3 marks the listed b.bin and 2 marks hq/p.dat, whose pack is not enabled; the files left at 0
  // were not examined.
  EXPECT_EQ(states(project), (std::vector<int32_t>{0, 3, 0, 2, 0}));
  // The missing a.bin would have been logged had the files been checked one by one.
  EXPECT_FALSE(log.contains("File " + folder + "/a.bin doesn't exist"));
}

// A list that names no file still marks the update unfinished, only not where it stood: every wanted
// file is pending, however whole the files look, so the update that follows verifies them all.
TEST_F(CheckActionTest, anUpdateListNamingNoFileMakesEveryWantedFilePending)
{
  // Read as bencoding, "le" is an empty list and "l10:readme.txt" lacks the closing "e"; the
  // others are no list.
  for (const char *bytes : {"le", "l10:readme.txt", "", "garbage"})
  {
    SCOPED_TRACE(std::string("list \"") + bytes + "\"");
    makeFixture();
    writeAt(folder + "/game.tsp.update", bytes);
    ListCallback pending;
    {
      auto checker = this->scope.makeLoader();
      ITessor2DownloaderProject *p = checker->openProject("game", folder.c_str(), &pending);
      ASSERT_NE(p, nullptr);
      TsdProject &project = *static_cast<TsdProject *>(p);
      project.startCheck();
      ASSERT_TRUE(waitFor([&] { return pending.has("check ok") || pending.has("check done"); }));
      waitFor([&] { return log.contains("Fast check done"); });
      EXPECT_TRUE(pending.has("check done"));
      // hq is not enabled here, so its file is missing from the list and has state 2 below.
      EXPECT_EQ(pending.list(), (Names{"a.bin", "b.bin", "n.bin", "data.zip"}));
      EXPECT_EQ(states(project), (std::vector<int32_t>{3, 3, 3, 2, 3}));
    }
    tsRemoveTree(folder, false);
    log.clear();
  }
}

TEST_F(CheckActionTest, packRequestsWithoutVersionFiles)
{
  makeFixture();
  const std::string requests = games.file("requests");
  // A request file with no matching .ver file makes just that pack's files pending.
  writeAt(requests + "/hq.rq2", "");
  writeAt(requests + "/lo.rq2", "");      // an enabled pack without files: its version is written
  writeAt(requests + "/other.rq2", "");   // not in the manifest: ignored
  tsDeleteFile(folder + "/a.bin");        // never looked at
  TsdProject &project = open(folder, list);
  project.setPackRequestFolder(requests.c_str());
  project.enablePack("hq");
  project.enablePack("lo");
  runToEnd([&] { project.startCheck(); }, "check done");
  EXPECT_EQ(list.list(), (Names{"hq/p.dat"}));
  EXPECT_EQ(states(project), (std::vector<int32_t>{0, 0, 0, 3, 0}));
  std::vector<uint8_t> version;
  ASSERT_TRUE(tsReadFile(requests + "/lo.ver", version));
  EXPECT_EQ(std::string(version.begin(), version.end()), "1.2.3");
  EXPECT_FALSE(tsPathExists(requests + "/other.ver"));
  EXPECT_FALSE(log.contains("File " + folder + "/a.bin doesn't exist"));

  // Once the pack's version file exists, the files are checked one by one again.
  writeAt(requests + "/hq.ver", "1.2.3");
  // The file deleted above has to be back, as this second check looks at it again.
  writeAt(folder + "/a.bin", "aaaaa", kOdd);
  runToEnd([&] { project.startCheck(); }, "check ok");
}

TEST_F(CheckActionTest, aDamagedUnpackedFileIsRewrittenFromItsArchive)
{
  makeFixture();
  writeAt(folder + "/readme.txt", "unpacked tex!\n", 1600000000); // same size, other CRC
  TsdProject &project = open(folder, list);
  project.enablePack("hq");
  runToEnd([&] { project.startCheck(); }, "check ok");
  EXPECT_TRUE(log.anyContains("In-zip file " + folder + "/readme.txt CRC mismatch: "));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(tsReadFile(folder + "/readme.txt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "unpacked text\n");
  // The repaired file carries the fixture's time again instead of the moment of the repair.
  EXPECT_EQ(tsGetFileTime(folder + "/readme.txt"), 1600000000);
}

TEST_F(CheckActionTest, anEntryThatCannotBeRepairedMakesItsArchivePending)
{
  makeFixture();
  // The folder that takes its place below has a child, so it cannot be removed as an empty one.
  tsDeleteFile(folder + "/readme.txt");
  // The entry cannot be written again: its place is taken by a folder.
  std::filesystem::create_directories(folder + "/readme.txt/inside");
  TsdProject &project = open(folder, list);
  project.enablePack("hq");
  runToEnd([&] { project.startCheck(); }, "check done");
  EXPECT_EQ(list.list(), (Names{"data.zip"}));
}

// Archives made with `zip -r` hold folder entries ("docs/", "saves/" for an empty folder). The check
// finds them as folders and makes what is missing; a file where the archive has a folder is not
// overwritten, and leaves the archive pending.
TEST_F(CheckActionTest, foldersOfAnArchiveMadeByZipAreVerifiedAndRepaired)
{
  const std::string src = games.file("zipsrc");
  writeAt(src + "/readme.txt", "unpacked text\n", 1600000000);
  writeAt(src + "/docs/guide.txt", "the guide\n", 1600000000);
  std::filesystem::create_directories(src + "/saves");
  // The cd makes the entry names relative to the source folder, and -X leaves extra file
  // attributes out of the archive.
  ASSERT_EQ(testRunProgram({"/bin/sh", "-c",
                            "cd '" + src + "' && zip -q -X -r '" + games.file("made.zip") + "' readme.txt docs saves"}),
            0);
  const std::string zipped = test_files::read_file(games.file("made.zip"));
  // Puts the folder in the state a complete unpacking leaves; two of the cases then spoil it from
  // there.
  const auto unpacked = [&](const std::string &f)
  {
    writeAt(f + "/readme.txt", "unpacked text\n", 1600000000);
    writeAt(f + "/docs/guide.txt", "the guide\n", 1600000000);
    std::filesystem::create_directories(f + "/saves");
  };
  // `ok` tells whether the check must end with everything whole, after repairs if need be. With
  // nothing unpacked, the check writes the entries itself and still reports success.
  struct Case
  {
    const char *name;
    std::function<void(const std::string &folder)> change;
    bool ok;
  } cases[] = {
      {"as unpacked", unpacked, true},
      {"nothing unpacked yet", [](const std::string &) {}, true},
      {"empty folder missing",
       [&](const std::string &f)
       {
         unpacked(f);
         tsRemoveFolder(f + "/saves");
       },
       true},
      {"a file where the archive has a folder",
       [&](const std::string &f)
       {
         unpacked(f);
         // The folder has to go first, since a file cannot be written in its place while it
         // exists.
         tsRemoveFolder(f + "/saves");
         writeAt(f + "/saves", "a user's file", 1600000000);
       },
       false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    makeInstalledGame({{"data.zip", zipped, kEven}}, {{"bin", {"data.zip"}}});
    c.change(folder);
    ListCallback listCb;
    {
      auto checker = this->scope.makeLoader();
      ITessor2DownloaderProject *p = checker->openProject("game", folder.c_str(), &listCb);
      ASSERT_NE(p, nullptr);
      p->startCheck();
      ASSERT_TRUE(waitFor([&] { return listCb.has("check ok") || listCb.has("check done"); }));
      waitFor([&] { return log.contains("Fast check done"); });
    }
    EXPECT_EQ(listCb.has("check ok"), c.ok) << joinedLog();
    // These hold in the failing case too: the blocked folder does not cost the other entries.
    EXPECT_EQ(test_files::read_file(folder + "/readme.txt"), "unpacked text\n");
    EXPECT_EQ(test_files::read_file(folder + "/docs/guide.txt"), "the guide\n");
    if (c.ok)
      EXPECT_TRUE(tsIsFolder(folder + "/saves"));
    else
    {
      EXPECT_EQ(listCb.list(), Names{"data.zip"});
      EXPECT_EQ(test_files::read_file(folder + "/saves"), "a user's file");
    }
    tsRemoveTree(folder, false);
    log.clear();
  }
}

// Stops the action from inside the archive walk, when the client is asked where an entry goes.
class StoppingCallback : public ListCallback
{
public:
  // Not owned, and used unchecked in translatePath, so it must be set before a check starts.
  TsdProject *project = nullptr;
  ITessor2String *translatePath(const char *, const char *, int) override
  {
    project->stopAction();
    return nullptr;
  }
};

TEST_F(CheckActionTest, aStopReportsTerminatedThenIdle)
{
  makeFixture();
  StoppingCallback stopCb;
  TsdProject &project = open(folder, stopCb);
  // open() needs the callback before there is a project, hence the pointer is filled in
  // afterwards.
  stopCb.project = &project;
  // The fixture's files are whole and all wanted, so the check gets as far as the archive's
  // entries, where the callback is asked.
  project.enablePack("hq");
  project.startCheck();
  ASSERT_TRUE(waitFor([&] { return stopCb.has("terminated"); }));
  // The idle status follows the termination report, so the reports are read only after the action
  // is gone.
  waitFor([&] { return log.contains("Delete complete action \"Fast files check\""); });
  const Names r = stopCb.reports();
  const auto t = std::find(r.begin(), r.end(), "terminated");
  ASSERT_NE(t + 1, r.end());
  EXPECT_EQ(*(t + 1), "status 0 0");
  EXPECT_FALSE(stopCb.has("check ok"));
  EXPECT_FALSE(stopCb.has("check done"));
  EXPECT_TRUE(log.contains("Action \"Fast files check\" stopped"));
  // stopCb ends with this body while the fixture's loader would live on, so the loader has to be
  // destroyed first.
  loader.reset();
}
} // namespace
