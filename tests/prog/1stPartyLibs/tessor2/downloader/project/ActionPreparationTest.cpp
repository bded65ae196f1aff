// What ends an action before it touches the game: manifests that the reader or the torrent parser
// refuses, a manifest that cannot be read again, programs of the game folder that cannot be stopped,
// and an exception out of an action.
#include "prog/1stPartyLibs/tessor2/downloader/tsdFakeSystem.h"
#include "projectFixture.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/tsdTypes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace
{
using Names = std::vector<std::string>;

bool has(RecordingProjectCallback &cb, const std::string &report)
{
  const Names r = cb.reports();
  return std::find(r.begin(), r.end(), report) != r.end();
}

// A manifest the reader takes: one file "a" of one byte.
TspBuilder oneFile()
{
  return TspBuilder().format(2).file({"a"}, 1, sha1Of('a'));
}

enum Action
{
  kCheck,
  kDownload,
  kUninstall,
};

const char *nameOf(Action a)
{
  return a == kCheck ? "check" : a == kDownload ? "download" : "uninstall";
}

void start(TsdProject &p, Action a)
{
  if (a == kCheck) p.startCheck();
  if (a == kDownload) p.startDownload();
  if (a == kUninstall) p.startUninstall();
}

class ActionPreparationTest : public ProjectTest
{
protected:
  // Starts the action on a game folder whose manifest is the bytes, beside a file of the game and one
  // outside it, and waits for the manifest error. Both files must stay.
  void expectManifestError(const std::string &bytes, Action action, const std::string &line)
  {
    SCOPED_TRACE(nameOf(action));
    const std::string folder = makeGame(bytes);
    ASSERT_TRUE(tsWriteTextFile(folder + "/a", "x"));
    ASSERT_TRUE(tsWriteTextFile(games.file("outside.txt"), "outside"));
    TsLogCapture log;
    RecordingProjectCallback reports;
    {
      auto own = scope.makeLoader();
      ITessor2DownloaderProject *p = own->openProject("game", folder.c_str(), &reports);
      ASSERT_NE(p, nullptr);
      start(*static_cast<TsdProject *>(p), action);
      EXPECT_TRUE(waitFor([&] { return has(reports, "error 4"); })) << testing::PrintToString(log.calls());
      EXPECT_TRUE(waitFor([&] { return log.anyContains("Delete uninited action"); }));
    }
    EXPECT_TRUE(log.contains(line)) << testing::PrintToString(log.calls());
    EXPECT_EQ(test_files::read_file(folder + "/a"), "x");
    EXPECT_EQ(test_files::read_file(games.file("outside.txt")), "outside");
    tsRemoveTree(folder, false);
  }
};

// A manifest that the package master serves broken must not end the program: every action refuses it
// with the manifest error, before anything is checked, fetched or deleted.
TEST_F(ActionPreparationTest, manifestsTheReaderRefusesEndEveryActionWithTheManifestError)
{
  TspBuilder numberInfo = oneFile().withoutPieces();
  numberInfo.root().dictMember("info").setInt(5);
  const struct
  {
    const char *what;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"no pieces", oneFile().withoutPieces().bytes(), "No pieces entry found"},
      {"NUL byte in a path", TspBuilder().format(2).file({std::string("..\0x", 4)}, 1, sha1Of('a')).bytes(),
       "Unsafe path found for file #0 .."},
      {"same path twice", oneFile().file({"A"}, 1, sha1Of('a')).bytes(), "Duplicate path found for file #1 A"},
      {"a file and a folder", oneFile().file({"a", "b"}, 1, sha1Of('a')).bytes(),
       "Path of file #1 a/b is both a file and a folder"},
      {"info is a number", numberInfo.bytes(), "Couldn't calc info hash: no info dictionary"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    for (Action action : {kCheck, kDownload, kUninstall}) expectManifestError(c.bytes, action, c.line);
  }
}

// What the reader takes but the download family cannot use: the torrent made of the manifest is
// refused, or would place files elsewhere than the manifest lists them.
TEST_F(ActionPreparationTest, manifestsTheTorrentCannotUseEndTheDownloadFamilyWithTheManifestError)
{
  TspBuilder noProject = oneFile();
  noProject.tsp().dictMember("project").setString("");
  const struct
  {
    const char *what;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"no project", noProject.bytes(), "Couldn't get project or version from " + games.file("Game/game.tsp")},
      {"no files", TspBuilder().format(2).bytes(), "LT error: invalid length of torrent"},
      // The torrent drops the backslash ("ab"); the manifest reads it as a separator.
      {"a name the torrent cleans up", TspBuilder().format(2).file({"a\\b"}, 1, sha1Of('a')).bytes(),
       "File #0 a/b differs from the torrent's file ab of 1 bytes"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    for (Action action : {kDownload, kUninstall}) expectManifestError(c.bytes, action, c.line);
  }
}

TEST_F(ActionPreparationTest, programsOfTheGameThatCannotBeStoppedEndTheDownloadWithErrorThree)
{
  FakeSystem fake;
  fake.listFails = true;
  FakeSystemScope fakeScope(fake);
  const std::string folder = makeGame(oneFile().bytes());
  TsdProject &p = open(folder, cb);
  p.startDownload();
  EXPECT_TRUE(waitFor([&] { return has(cb, "error 3"); })) << testing::PrintToString(cb.reports());
  EXPECT_TRUE(waitFor([&] { return has(cb, "terminated"); }));
  loader.reset();
}

// The manifest the project loaded becomes unreadable before the download reads it again: the program
// runs as another user than root there, which reads every file.
TEST(ActionPreparationChildTest, aManifestThatCannotBeReadAgainEndsTheDownloadWithTheManifestError)
{
  TestTempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const int code = testRunInChild(
      [&]
      {
        if (getuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
          return 10;
        TestLoaderScope scope;
        const std::string folder = dir.file("Game");
        const std::string tsp = folder + "/game.tsp";
        if (!tsCreateFolderTree(folder) || !tsWriteTextFile(tsp, oneFile().bytes())) return 11;
        TsLogCapture log;
        RecordingProjectCallback reports;
        auto loader = scope.makeLoader();
        ITessor2DownloaderProject *p = loader->openProject("game", folder.c_str(), &reports);
        if (!p) return 12;
        // Loaded now, and kept while the file's size, time and inode stay.
        ITessor2Tsp *view = p->getTsp();
        if (!view) return 13;
        view->release();
        if (chmod(tsp.c_str(), 0) != 0) return 14;
        p->startDownload();
        if (!waitFor([&] { return has(reports, "error 4"); })) return 15;
        return log.contains("Couldn't read file " + tsp) ? 0 : 16;
      },
      30000);
  EXPECT_EQ(code, 0);
}

// An exception that leaves an action ends that action with an error, and the project goes on with the
// next one.
TEST_F(ActionPreparationTest, anExceptionOutOfAnActionIsReportedAndTheProjectGoesOn)
{
  const std::string folder = makeGame(oneFile().bytes());
  TsdProject &p = open(folder, cb);
  TsLogCapture log;
  auto throwingInit = std::make_unique<ScriptedAction>(p, "throwing init");
  throwingInit->onInit = [](ScriptedAction &) -> bool { throw std::runtime_error("no memory for it"); };
  p.queueAction(std::move(throwingInit));
  EXPECT_TRUE(waitFor([&] { return has(cb, "error 4"); }));
  EXPECT_TRUE(waitFor([&] { return log.contains("Action \"throwing init\" ended by an exception: no memory for it"); }));

  auto throwingRun = std::make_unique<ScriptedAction>(p, "throwing run");
  throwingRun->onInit = [](ScriptedAction &) { return true; };
  throwingRun->onRun = [](ScriptedAction &) { throw std::runtime_error("broken"); };
  p.queueAction(std::move(throwingRun));
  EXPECT_TRUE(waitFor([&] { return has(cb, "error 0"); }));
  EXPECT_TRUE(waitFor([&] { return has(cb, "terminated"); }));
  EXPECT_TRUE(waitFor([&] { return log.contains("Delete failed action \"throwing run\""); }));

  std::atomic<bool> ran{false};
  auto next = std::make_unique<ScriptedAction>(p, "next");
  next->onInit = [](ScriptedAction &) { return true; };
  next->onRun = [&](ScriptedAction &) { ran = true; };
  p.queueAction(std::move(next));
  EXPECT_TRUE(waitFor([&] { return ran.load(); }));
  loader.reset();
}
} // namespace
