// Which files an action works on (pack selection, only-changed selection), the pack options that
// feed it, and the manifest cache.
#include "projectFixture.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdTypes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
using Names = std::vector<std::string>;

// a.bin outside packs, hq/x.bin in pack "hq", lq/y.bin in pack "lq".
std::string packedManifest()
{
  return TspBuilder()
      .format(2)
      .file({"a.bin"}, 1, sha1Of('a'))
      .file({"hq", "x.bin"}, 1, sha1Of('x'))
      .file({"lq", "y.bin"}, 1, sha1Of('y'))
      .tag("pack_hq", "", {"hq/*"})
      .tag("pack_lq", "", {"lq/*"})
      .bytes();
}

class ProjectSelectionTest : public ProjectTest
{
protected:
  // Runs the base preparation as an action and returns the wanted paths; "failed" when it fails.
  Names select(TsdProject &p)
  {
    auto owned = std::make_unique<ScriptedAction>(p, "select");
    // Taken before the action is moved into the queue. The handler must be set before queueAction,
    // since the action may start as soon as it is queued.
    ScriptedAction *a = owned.get();
    Names wanted;
    // wanted is a plain vector filled by the action. Storing done after it and loading done before
    // reading it is what makes the list visible to the waiting test.
    std::atomic<bool> done{false}, ok{false};
    a->onInit = [&](ScriptedAction &self)
    {
      // isWanted answers from the selection that baseInit prepares, so it is asked only after
      // baseInit has succeeded.
      const bool good = self.baseInit();
      if (good)
        for (size_t i = 0; i < p.tspData().files.size(); ++i)
          if (self.isWanted(i)) wanted.push_back(p.tspData().files[i].path);
      ok = good;
      // The last touch of select()'s frame: once done is set, select() may return and the frame go.
      done = true;
      // good is the handler's own local, so returning it after done is set touches nothing of
      // select().
      return good;
    };
    p.queueAction(std::move(owned));
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    // A failed preparation needs its own answer, because an empty list is a valid selection, as
    // with only packs and none enabled.
    return ok ? wanted : Names{"failed"};
  }
};

TEST_F(ProjectSelectionTest, packSelectionTable)
{
  struct Case
  {
    Names packs;
    bool onlyPacks;
    Names wanted;
  };
  // Files outside packs are wanted unless only packs are asked for, and a pack's files only when
  // that pack is enabled. An unknown pack such as "other" adds nothing and is no error.
  const Case cases[] = {
      {{}, false, {"a.bin"}},
      {{"hq"}, false, {"a.bin", "hq/x.bin"}},
      {{"HQ", "lq"}, false, {"a.bin", "hq/x.bin", "lq/y.bin"}}, // pack names ignore letter case
      {{"other"}, false, {"a.bin"}},
      {{}, true, {}},
      {{"lq"}, true, {"lq/y.bin"}},
  };
  const std::string folder = makeGame(packedManifest());
  int n = 0;
  for (const Case &c : cases)
  {
    // A fresh project per case: the flags are only ever set.
    TsdProject &p = open(folder, cb);
    for (const std::string &pack : c.packs) p.enablePack(pack.c_str());
    if (c.onlyPacks) p.setOnlyPacks();
    EXPECT_EQ(select(p), c.wanted) << "case " << n++;
    loader.reset();
    loader = scope.makeLoader();
  }
}

TEST_F(ProjectSelectionTest, onlyChangedWantsNewAndChangedFilesOfTheSelectedPacks)
{
  // Each file covers one case against the old manifest below: same.bin is equal, changed.bin
  // differs, case.bin differs only in letter case ("ABC" against "abc") and still counts as
  // changed, and new.bin is missing there. gone.bin stands only in the old manifest, so it has no
  // entry that could be wanted.
  const std::string folder = makeGame(TspBuilder()
                                          .v1File("same.bin", "abc", 1)
                                          .v1File("changed.bin", "abc", 1)
                                          .v1File("case.bin", "ABC", 1)
                                          .v1File("new.bin", "abc", 1)
                                          .bytes());
  ASSERT_TRUE(tsWriteTextFile(folder + "/game_old.tsp", TspBuilder()
                                                            .v1File("same.bin", "abc", 1)
                                                            .v1File("changed.bin", "old", 1)
                                                            .v1File("case.bin", "abc", 1)
                                                            .v1File("gone.bin", "abc", 1)
                                                            .bytes()));
  TsdProject &p = open(folder, cb);
  p.setOnlyChanged();
  TsLogCapture log;
  EXPECT_EQ(select(p), (Names{"changed.bin", "case.bin", "new.bin"}));
  EXPECT_TRUE(log.contains("Skipped file same.bin"));

  // An explicit previous manifest replaces the "_old" one.
  ASSERT_TRUE(tsWriteTextFile(games.file("prev.tsp"), TspBuilder().v1File("new.bin", "abc", 1).bytes()));
  // This manifest knows only new.bin, so the result turns round: new.bin is now unchanged and the
  // other three count as new. The setting takes effect with the next action of the same project.
  p.setPreviousTsp(games.file("prev.tsp").c_str());
  EXPECT_EQ(select(p), (Names{"same.bin", "changed.bin", "case.bin"}));

  // It is the file its path names: "My\\Old" is one folder, and "My/Old" holds another manifest.
  ASSERT_TRUE(tsCreateFolderTree(games.file("My\\Old")));
  ASSERT_TRUE(
      tsWriteTextFile(games.file("My\\Old/prev.tsp"), TspBuilder().v1File("same.bin", "abc", 1).bytes()));
  ASSERT_TRUE(tsCreateFolderTree(games.file("My/Old")));
  ASSERT_TRUE(
      tsWriteTextFile(games.file("My/Old/prev.tsp"), TspBuilder().v1File("new.bin", "abc", 1).bytes()));
  p.setPreviousTsp(games.file("My\\Old/prev.tsp").c_str());
  EXPECT_EQ(select(p), (Names{"changed.bin", "case.bin", "new.bin"}));
}

TEST_F(ProjectSelectionTest, onlyChangedWithoutAPreviousManifestFailsWithErrorFour)
{
  TsdProject &p = open(makeGame(packedManifest()), cb);
  p.setOnlyChanged();
  TsLogCapture log;
  auto a = std::make_unique<ScriptedAction>(p, "update");
  // A failed preparation must end the action before its run step, so reaching this handler is
  // itself the failure.
  a->onRun = [](ScriptedAction &) { ADD_FAILURE() << "ran without a previous manifest"; };
  p.queueAction(std::move(a));
  // The destructor's line marks the end of the action. Checking earlier could miss a late report,
  // or a run that should not have happened.
  ASSERT_TRUE(waitFor([&] { return log.contains("update destructor"); }));
  EXPECT_TRUE(log.contains("File " + tsdOldTspPath(p.tspPath()) + " doesn't exist"));
  EXPECT_EQ(cb.reports(), (std::vector<std::string>{"status 0 0", "error 4"}));
}

TEST_F(ProjectSelectionTest, allPacksAndPackRequestsDecideTheEnabledPacks)
{
  const std::string folder = makeGame();
  TsdProject &p = open(folder, cb);
  TsLogCapture log;
  p.enablePack("old");
  // Only a request at this point: the packs are looked up in the manifest when startDownload is
  // called. That is why "old" survives the first start, without a manifest, and is replaced by the
  // second.
  p.enableAllPacks();
  p.startDownload(); // no manifest: said, and the packs stay
  EXPECT_TRUE(log.contains("Couldn't enable all packs due to " + p.tspPath() + " file is missing"));
  EXPECT_EQ(p.enabledPacks(), TsdNameSet{"old"});

  ASSERT_TRUE(tsWriteTextFile(p.tspPath(), packedManifest()));
  p.startDownload();
  EXPECT_EQ(p.enabledPacks(), (TsdNameSet{"hq", "lq"}));
  EXPECT_EQ(p.enabledTags(), (TsdNameSet{"pack_hq", "pack_lq"}));

  // With all packs the request folder is only stored.
  const std::string requests = games.file("requests");
  ASSERT_TRUE(tsCreateFolderTree(requests));
  // Read as a request, this file would enable a pack "a"; the unchanged set below shows that the
  // folder was not searched.
  ASSERT_TRUE(tsWriteTextFile(requests + "/a.rq2", ""));
  p.setPackRequestFolder(requests.c_str());
  EXPECT_EQ(p.packRequestFolder(), requests);
  EXPECT_EQ(p.enabledPacks(), (TsdNameSet{"hq", "lq"}));
}

TEST_F(ProjectSelectionTest, packRequestFilesEnableExactlyTheirPacks)
{
  TsdProject &p = open(makeGame(), cb);
  const std::string requests = games.file("requests");
  ASSERT_TRUE(tsCreateFolderTree(requests + "/sub"));
  // Two of the four count: the extension is matched in any letter case, notes.txt has another one,
  // and subfolders are not searched. The pack is named by the file name without its extension.
  for (const char *file : {"/hq.rq2", "/lq.RQ2", "/notes.txt", "/sub/deep.rq2"})
    ASSERT_TRUE(tsWriteTextFile(requests + file, ""));
  p.enablePack("before");
  TsLogCapture log;
  p.setPackRequestFolder(requests.c_str());
  // The requests replace what was enabled by hand, so "before" is gone from the packs and its tag
  // from the tags.
  EXPECT_EQ(p.enabledPacks(), (TsdNameSet{"hq", "lq"}));
  EXPECT_EQ(p.enabledTags(), (TsdNameSet{"pack_hq", "pack_lq"}));
  EXPECT_TRUE(log.contains("Looking for content pack requests in " + requests));
  EXPECT_TRUE(log.contains("Found pack request " + requests + "/hq.rq2"));

  // An empty folder name forgets the stored folder, while the packs enabled so far stay.
  p.setPackRequestFolder("");
  EXPECT_TRUE(log.contains("Content packs list clear"));
  EXPECT_EQ(p.packRequestFolder(), "");
  EXPECT_EQ(p.enabledPacks(), (TsdNameSet{"hq", "lq"}));
}

TEST_F(ProjectSelectionTest, packsAreCopiedOnlyFromAProjectOfTheSameDownloader)
{
  TsdProject &p = open(makeGame(), cb);
  RecordingProjectCallback otherCb;
  auto *other = static_cast<TsdProject *>(loader->openProject("other", games.path().c_str(), &otherCb));
  other->enablePack("hq");
  p.enablePack("mine");
  p.copyPacksFrom(other);
  // Copying replaces the set instead of adding to it: "mine" is gone, and the tags follow the
  // packs.
  EXPECT_EQ(p.enabledPacks(), TsdNameSet{"hq"});
  EXPECT_EQ(p.enabledTags(), TsdNameSet{"pack_hq"});

  // A project of another loader is refused although it is open and valid there. Its pack "lq"
  // would show up in p if the copy went through, and a null project changes nothing either.
  std::unique_ptr<TsdLoader> second = scope.makeLoader();
  RecordingProjectCallback foreignCb;
  ITessor2DownloaderProject *foreign =
      second->openProject("game", games.file("Elsewhere").c_str(), &foreignCb);
  foreign->enablePack("lq");
  TsLogCapture log;
  p.copyPacksFrom(foreign);
  p.copyPacksFrom(nullptr);
  EXPECT_EQ(p.enabledPacks(), TsdNameSet{"hq"});
  EXPECT_TRUE(log.contains("Couldn't copy packs of a project that isn't open in this downloader"));
}

TEST_F(ProjectSelectionTest, theManifestIsParsedAgainOnlyWhenTheFileChanged)
{
  const std::string one = TspBuilder().format(2).file({"a.bin"}, 1, sha1Of('a')).bytes();
  const std::string two = TspBuilder().format(2).file({"b.bin"}, 1, sha1Of('b')).bytes();
  // With equal sizes, the file size cannot give the change away, so the steps below depend on the
  // other things the cache compares.
  ASSERT_EQ(one.size(), two.size());
  TsdProject &p = open(makeGame(one), cb);
  ASSERT_TRUE(p.loadTsp(false));
  TsLogCapture log;
  // A mark on the parsed data: it survives while the cached manifest is used, and parsing again
  // sets the state back to unknown. The forced load loses it although the file is the same.
  p.tspData().files[0].state = TSD_FILE_COMPLETE;
  ASSERT_TRUE(p.loadTsp(false));
  EXPECT_TRUE(log.contains("Using previously loaded " + p.tspPath()));
  EXPECT_EQ(p.tspData().files[0].state, TSD_FILE_COMPLETE);
  ASSERT_TRUE(p.loadTsp(true));
  EXPECT_EQ(p.tspData().files[0].state, TSD_FILE_UNKNOWN);

  struct stat before
  {
  };
  ASSERT_EQ(::stat(p.tspPath().c_str(), &before), 0);
  // Sets the file's time to the second of the first manifest with nanoseconds of the test's
  // choice, so that the two times differ in that part alone.
  auto sameSecond = [&](const std::string &path, long ns)
  {
    const struct timespec times[2] = {{before.st_mtim.tv_sec, ns}, {before.st_mtim.tv_sec, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  // Rewritten in place, same size, same second.
  ASSERT_TRUE(tsWriteTextFile(p.tspPath(), two, TsWriteMode::InPlace));
  // Takes 1 ns, or 2 if the first manifest already had 1, so the time is sure to differ. A cache
  // comparing whole seconds would keep the old manifest here.
  sameSecond(p.tspPath(), before.st_mtim.tv_nsec == 1 ? 2 : 1);
  // The line searched for was already logged by the earlier cached load and would make the check
  // below fail.
  log.clear();
  ASSERT_TRUE(p.loadTsp(false));
  EXPECT_FALSE(log.contains("Using previously loaded " + p.tspPath()));
  EXPECT_EQ(p.tspData().files.at(0).path, "b.bin");

  // Replaced by another file with the very same size and time.
  struct stat now
  {
  };
  ASSERT_EQ(::stat(p.tspPath().c_str(), &now), 0);
  const std::string replacement = games.file("replacement.tsp");
  ASSERT_TRUE(tsWriteTextFile(replacement, one));
  // The replacement gets the time of the file it replaces, and rename keeps it. Size and
  // modification time now match the cached ones, so only the file's identity or its status change
  // time can reveal the swap.
  const struct timespec times[2] = {now.st_mtim, now.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
  ASSERT_EQ(::rename(replacement.c_str(), p.tspPath().c_str()), 0);
  ASSERT_TRUE(p.loadTsp(false));
  EXPECT_EQ(p.tspData().files.at(0).path, "a.bin");

  // A manifest that turns bad is reported, and read again next time.
  ASSERT_TRUE(tsWriteTextFile(p.tspPath(), "garbage"));
  EXPECT_FALSE(p.loadTsp(false));
  // The failed load leaves no older manifest behind to hand out: getTsp answers null instead of
  // the last good one.
  EXPECT_EQ(p.getTsp(), nullptr);
  ASSERT_TRUE(tsWriteTextFile(p.tspPath(), one));
  // getTsp loads the manifest by itself, with no loadTsp call after the repair. The view belongs
  // to the caller, who must release it.
  ITessor2Tsp *view = p.getTsp();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getFileCount(), 1);
  view->release();
}
} // namespace
