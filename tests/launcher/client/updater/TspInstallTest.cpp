#include "updater/tsUpdaterTsp.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/engineLogCapture.h"
#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/session/ITessor2Results.h"
#include "tessor2/session/ITessor2Session.h"
#include "support/session/RefusingSession.h"
#include "updater/internal/updaterGlobals.h"
#include "updaterTestSupport.h"

namespace
{

std::string bstr(const std::string &s)
{
  return std::to_string(s.size()) + ":" + s;
}

// A bencoded manifest of one file, path (a torrent of that one file): the "tsp" dictionary with
// the file, project, version and, when given, the raw bencode of "respatch".
std::string manifest(const std::string &version, const std::string &respatch = "",
                     const std::string &path = "a.bin")
{
  std::string tsp = "5:filesld4:hash4:abcd4:path" + bstr(path) + "4:sizei1eee7:project4:game";
  if (!respatch.empty()) tsp += "8:respatch" + respatch;
  if (!version.empty()) tsp += "7:version" + bstr(version);
  return "d4:infod6:lengthi1e4:name" + bstr(path) +
         "12:piece lengthi16384e6:pieces20:" + std::string(20, 'P') + "e3:tspd" + tsp + "ee";
}

class TspInstallTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    options.project = "game";
    options.folder = dir.path();
    options.tspPath = dir.file("game.tsp");
    updater_internal::resetStop();
    updaterCallback.setTarget(&reports);
  }
  void TearDown() override
  {
    updaterCallback.setTarget(nullptr);
    updater_internal::resetStop();
  }

  bool install(const std::string &bytes)
  {
    patch = TsUpdaterResPatch();
    failure.clear();
    listedAfresh = true;
    return tsUpdaterInstallTsp(options, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), patch,
                               &failure, &listedAfresh);
  }
  // The update list beside the manifest ("<missing>" when there is none, "<unreadable>" when it is no
  // list), its entries joined with ','.
  std::string updateList() const
  {
    if (!tsPathExists(dir.file("game.tsp.update"))) return "<missing>";
    TsStrings *list = tsdReadUpdateList(dir.file("game.tsp"));
    if (!list) return "<unreadable>";
    std::string text;
    for (uint32_t i = 0; i < list->count(); i++) text += (i ? "," : "") + std::string(list->get(i));
    list->release();
    return text;
  }
  std::string read(const std::string &name) const
  {
    std::vector<uint8_t> bytes;
    if (!tsReadFile(dir.file(name), bytes)) return "<missing>";
    return std::string(bytes.begin(), bytes.end());
  }
  void write(const std::string &name, const std::string &text) const { put(dir.file(name), text); }

  TestTempDir dir;
  TsUpdaterOptions options;
  RecordingCallback reports;
  TsLogCapture log;
  TsUpdaterResPatch patch;
  std::string failure; // what install() could not write, and why
  bool listedAfresh = false;
};

TEST_F(TspInstallTest, theInstalledManifestBecomesThePreviousOne)
{
  write("game.tsp", "installed");
  write("game_old.tsp", "older");

  ASSERT_TRUE(install(manifest("2.0")));

  EXPECT_EQ(read("game.tsp"), manifest("2.0"));
  EXPECT_EQ(read("game_old.tsp"), "installed");
  EXPECT_TRUE(log.contains("Removed previous .tsp file: " + dir.file("game_old.tsp")));
  EXPECT_TRUE(patch.empty());
}

TEST_F(TspInstallTest, aFirstInstallMakesNoPreviousManifestAndKeepsAnEarlierOne)
{
  ASSERT_TRUE(install(manifest("1.0")));
  EXPECT_EQ(read("game.tsp"), manifest("1.0"));
  EXPECT_EQ(read("game_old.tsp"), "<missing>");

  // Without an installed manifest, a previous one left from before is the last good one: it stays.
  ASSERT_TRUE(tsDeleteFile(dir.file("game.tsp")));
  write("game_old.tsp", "last good");
  ASSERT_TRUE(install(manifest("1.1")));
  EXPECT_EQ(read("game_old.tsp"), "last good");
}

TEST_F(TspInstallTest, withOldTspSetTheInstalledManifestIsReplacedInPlace)
{
  options.old_tsp = dir.file("elsewhere.tsp");
  write("game.tsp", "installed");
  ASSERT_TRUE(install(manifest("2.0")));
  EXPECT_EQ(read("game.tsp"), manifest("2.0"));
  EXPECT_EQ(read("game_old.tsp"), "<missing>");
}

// Bad downloads, one after the other, change nothing on disk: the installed and the previous
// manifest both survive.
TEST_F(TspInstallTest, aBadManifestChangesNothingEvenTwiceInARow)
{
  write("game.tsp", "installed");
  write("game_old.tsp", "previous");
  const std::string bad[] = {
      "not bencode at all",
      "",
      "li1ei2ee",                                                   // not a dictionary
      "d4:infod4:name4:gameee",                                     // no "tsp"
      manifest(""),                                                 // no version
      "d3:tspd7:project0:7:version3:1.0ee",                         // empty project
      "d3:tspd7:project4:game7:version3:1.0e",                      // cut short
      "d3:tspd7:project4:game7:versionle" + std::string("e"),       // version not text
      manifest("1.0", "", "../escape.txt"),                         // refused by the downloader's reader
      "d4:infod4:name4:gamee3:tspd7:project4:game7:version3:1.0ee", // no file the downloader can read
  };
  for (const std::string &bytes : bad)
  {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(install(bytes));
    EXPECT_EQ(failure, ""); // nothing failed to be written
    EXPECT_EQ(read("game.tsp"), "installed");
    EXPECT_EQ(read("game_old.tsp"), "previous");
  }
  EXPECT_EQ(log.count(".tsp file format error"), std::size(bad));
  EXPECT_TRUE(log.contains("Unsafe path found for file #0 ../escape.txt"));
}

TEST_F(TspInstallTest, aManifestThatCannotBeSavedLeavesTheInstalledOneWhole)
{
  // The previous manifest's place is taken by a folder that cannot be replaced by a file.
  write("game.tsp", "installed");
  write("game_old.tsp/x", "");
  EXPECT_FALSE(install(manifest("2.0")));
  EXPECT_EQ(read("game.tsp"), "installed");
  EXPECT_TRUE(log.contains("Couldn't copy file " + dir.file("game.tsp") + " to " + dir.file("game_old.tsp")));
  // The error report says what could not be written, and why.
  EXPECT_EQ(failure, "the file " + dir.file("game_old.tsp") + " could not be written: Is a directory");

  // The manifest's own place is a folder.
  options.old_tsp = dir.file("other.tsp");
  options.tspPath = dir.file("game_old.tsp");
  EXPECT_FALSE(install(manifest("2.0")));
  EXPECT_TRUE(log.contains("Couldn't save file " + dir.file("game_old.tsp")));
  EXPECT_EQ(failure, "the file " + dir.file("game_old.tsp") + " could not be written: Is a directory");
}

// A game folder the player may not write in (an installation of another user's): the report names
// the folder, not the manifest.
TEST_F(TspInstallTest, aFolderThePlayerCannotWriteInIsNamedWithTheReason)
{
  const std::string folder = dir.file("installed");
  ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  options.folder = folder;
  options.tspPath = folder + "/game.tsp";
  const std::string expected = "the folder " + folder + " cannot be written: Permission denied";
  if (geteuid() != 0)
  {
    EXPECT_FALSE(install(manifest("2.0")));
    EXPECT_EQ(failure, expected);
    return;
  }
  // Root writes anywhere: the player is a child with another user id.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const bool installed = install(manifest("2.0"));
    if (failure != expected) fprintf(stderr, "failure: %s\n", failure.c_str());
    _exit(!installed && failure == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read("installed/game.tsp"), "<missing>");
}

// Before a new manifest takes the installed one's place the game is marked unfinished: the update list
// beside it names the new manifest's files, so that a job ended after the install by an error, a stop
// or a kill leaves the mark the agent and the next run read. A list naming the files of an update cut
// short stays as it is; a manifest that is not installed leaves no list it made, and without its list
// nothing is installed.
TEST_F(TspInstallTest, theGameIsMarkedUnfinishedBeforeTheNewManifestIsInstalled)
{
  struct Case
  {
    const char *name;
    std::string listBefore; // the list file's bytes before; empty: none
    bool previousIsAFolder; // the previous manifest's place is a folder: the install fails
    bool listIsAFolder;     // the list's place is a folder: it cannot be written
    bool installed;         // the new manifest took the installed one's place
    std::string listAfter;  // updateList() afterwards
    bool fresh;             // listedAfresh
  };
  const Case cases[] = {
      {"no list", "", false, false, true, "a.bin", true},
      {"the list of an update cut short stays", "l5:x.bine", false, false, true, "x.bin", false},
      {"an unreadable list is replaced, the update still told of it", "garbage", false, false, true, "a.bin",
       false},
      {"an install that fails leaves no list it made", "", true, false, false, "<missing>", false},
      {"an install that fails keeps the list of an update cut short", "l5:x.bine", true, false, false,
       "x.bin", false},
      {"no list, no install", "", false, true, false, "<missing>", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    for (const char *name : {"game.tsp.update", "game_old.tsp"}) std::filesystem::remove_all(dir.file(name));
    write("game.tsp", "installed");
    if (!c.listBefore.empty()) write("game.tsp.update", c.listBefore);
    if (c.previousIsAFolder) write("game_old.tsp/x", "");
    if (c.listIsAFolder) write("game.tsp.update/x", "");

    EXPECT_EQ(install(manifest("2.0")), c.installed);

    EXPECT_EQ(read("game.tsp"), c.installed ? manifest("2.0") : "installed");
    if (!c.listIsAFolder)
    {
      EXPECT_EQ(updateList(), c.listAfter);
    }
    EXPECT_EQ(listedAfresh, c.fresh);
  }
  EXPECT_TRUE(log.contains("Couldn't save file " + dir.file("game.tsp.update")));
  EXPECT_EQ(failure, "the file " + dir.file("game.tsp.update") + " could not be written: Is a directory");
}

TEST_F(TspInstallTest, resourcePatchDataIsCollectedFromConfinedFolders)
{
  struct Case
  {
    const char *name;
    std::string respatch; // bencode
    std::string patch;
    std::vector<std::pair<std::set<std::string>, std::string>> patches;
  };
  const Case cases[] = {
      {"a byte string", bstr("IMG"), "IMG", {}},
      {"not a string nor a list", "i5e", "", {}},
      {"a list",
       "l" +
           ("d7:folders" + ("l" + bstr("res/b") + bstr("res/a") + bstr("") + "e") + "5:patch" + bstr("P1") +
            "e") +
           ("d7:folders" + ("l" + bstr("res\\a") + "e") + "5:patch" + bstr("P2") + "e") + "e",
       "",
       {{{"res/a", "res/b"}, "P1"}, {{"res/a"}, "P2"}}},
      {"elements without patch or folders",
       "l" + ("d7:folders" + ("l" + bstr("res") + "e") + "5:patch" + bstr("") + "e") +
           ("d7:foldersle5:patch" + bstr("P") + "e") + ("d5:patch" + bstr("P") + "e") + "e",
       "",
       {}},
      {"folders leading out of the game folder",
       "l" +
           ("d7:folders" +
            ("l" + bstr("../other") + bstr("/etc") + bstr("res/../../x") + bstr("C:res") + bstr("ok") + "e") +
            "5:patch" + bstr("P") + "e") +
           ("d7:folders" + ("l" + bstr("..") + "e") + "5:patch" + bstr("Q") + "e") + "e",
       "",
       {{{"ok"}, "P"}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(install(manifest("1.0", c.respatch)));
    EXPECT_EQ(patch.patch, c.patch);
    EXPECT_EQ(patch.patches, c.patches);
  }
  EXPECT_TRUE(log.contains("Resource patch folder ../other refused"));
  EXPECT_TRUE(log.contains("Resource patch folder /etc refused"));

  options.norespatch = true;
  ASSERT_TRUE(install(manifest("1.0", bstr("IMG"))));
  EXPECT_TRUE(patch.empty());
}

TEST_F(TspInstallTest, patchesRunPerExistingFolderInOrderAndReportTheStage)
{
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
  TsUpdaterResPatch data;
  data.patches = {{{"a", "missing"}, "P1"}, {{"a"}, "P2"}};
  EngineLogCapture engineLog;

  tsUpdaterPatchResources(options, data, nullptr);

  EXPECT_EQ(reports.stages(), std::vector<int>{UPDATER_RESPATCH});
  EXPECT_TRUE(log.contains("Patching resources... 0%  "));
  EXPECT_TRUE(log.contains("Resource patch target " + dir.file("missing") + " doesn't exist"));
  // The patcher logs the folder of every run: "a" twice, once per element.
  const std::string text = engineLog.text();
  size_t runs = 0;
  for (size_t at = text.find("mount=<a>"); at != std::string::npos; at = text.find("mount=<a>", at + 1))
    runs++;
  EXPECT_EQ(runs, 2u);
  EXPECT_EQ(text.find("mount=<missing>"), std::string::npos);

  // No data: no stage, no output.
  RecordingCallback quiet;
  updaterCallback.setTarget(&quiet);
  tsUpdaterPatchResources(options, TsUpdaterResPatch(), nullptr);
  EXPECT_TRUE(quiet.stages().empty());
}

// The session, answering the manifest requests from the test.
class FakeItems final : public RefusingSession
{
public:
  struct Binary final : ITessor2Binary
  {
    explicit Binary(std::string b, int *released_count) : bytes(std::move(b)), released(released_count) {}
    void release() override
    {
      ++*released;
      delete this;
    }
    size_t size() const override { return bytes.size(); }
    const uint8_t *data() const override { return reinterpret_cast<const uint8_t *>(bytes.data()); }
    std::string bytes;
    int *released;
  };
  ~FakeItems() override = default;

  Tessor2Result answer = Tessor2Result::OK;
  std::string bytes;
  std::string failure; // the transfer failure of the last manifest request; empty: none
  std::string asked;   // "project" or "project/tag"
  int released = 0;

  Tessor2Result getTsp(const char *project, ITessor2Binary **tsp) override
  {
    asked = project;
    return give(tsp);
  }
  Tessor2Result getTspTag(const char *project, const char *tag, ITessor2Binary **tsp) override
  {
    asked = std::string(project) + "/" + tag;
    return give(tsp);
  }
  ITessor2String *getFailureText(Tessor2ActionType type) override
  {
    return type == Tessor2ActionType::GetTsp && !failure.empty() ? new Text(failure) : nullptr;
  }

private:
  Tessor2Result give(ITessor2Binary **tsp)
  {
    if (answer == Tessor2Result::OK) *tsp = new Binary(bytes, &released);
    return answer;
  }
};

TEST_F(TspInstallTest, aDownloadedManifestIsInstalledAndItsPatchApplied)
{
  write("game.tsp", "installed");
  FakeItems items;
  items.bytes = manifest("2.0", bstr("not an image"));
  options.tag = "beta";

  EXPECT_TRUE(tsUpdaterUpdateTsp(options, &items, nullptr));

  EXPECT_EQ(items.asked, "game/beta");
  EXPECT_EQ(items.released, 1);
  EXPECT_EQ(read("game.tsp"), items.bytes);
  EXPECT_EQ(read("game_old.tsp"), "installed");
  EXPECT_EQ(reports.stages(), (std::vector<int>{UPDATER_DOWNLOADING_TSP, UPDATER_RESPATCH}));
  EXPECT_TRUE(log.contains("Downloading game.tsp..."));
  EXPECT_TRUE(reports.errors().empty());

  options.tag.clear();
  items.bytes = manifest("2.1");
  EXPECT_TRUE(tsUpdaterUpdateTsp(options, &items, nullptr));
  EXPECT_EQ(items.asked, "game");
}

TEST_F(TspInstallTest, aFailedOrStoppedDownloadInstallsNothing)
{
  struct Case
  {
    const char *name;
    Tessor2Result answer;
    std::string failure; // the session's transfer failure
    std::string bytes;
    bool stop;
    int error;          // -1: none
    const char *detail; // the error's detail; null: none
  };
  const Case cases[] = {
      // The page tells the player why: the transfer's failure, else what the service's answer means.
      {"service error", Tessor2Result::NOT_FOUND, "", "", false, UPDATER_ERROR_TSP_DOWNLOAD,
       "File not found"},
      {"unreachable", Tessor2Result::FAIL, "Couldn't connect to server", "", false,
       UPDATER_ERROR_TSP_DOWNLOAD, "Couldn't connect to server"},
      {"bad manifest", Tessor2Result::OK, "", "garbage", false, UPDATER_ERROR_UPDATE, nullptr},
      {"stopped", Tessor2Result::OK, "", manifest("3.0"), true, -1, nullptr},
  };
  write("game.tsp", "installed");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    RecordingCallback caseReports;
    updaterCallback.setTarget(&caseReports);
    updater_internal::resetStop();
    if (c.stop) updaterStopEvent.set();
    FakeItems items;
    items.answer = c.answer;
    items.failure = c.failure;
    items.bytes = c.bytes;

    EXPECT_FALSE(tsUpdaterUpdateTsp(options, &items, nullptr));

    EXPECT_EQ(read("game.tsp"), "installed");
    EXPECT_EQ(read("game_old.tsp"), "<missing>");
    EXPECT_EQ(items.released, c.answer == Tessor2Result::OK ? 1 : 0);
    const auto errors = caseReports.errors();
    if (c.error < 0)
      EXPECT_TRUE(errors.empty());
    else
    {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, c.error);
      EXPECT_EQ(errors[0].hasDetail, c.detail != nullptr);
      EXPECT_EQ(errors[0].detail, c.detail ? c.detail : "");
    }
  }
  // The console line names the package master's host.
  const std::string master = tsDeploymentValue(TsDeployRole::PackageMaster);
  EXPECT_TRUE(log.contains("An error occured: the manifest could not be downloaded from " + master +
                           " (File not found)"));
  EXPECT_TRUE(log.contains("An error occured: the manifest could not be downloaded from " + master +
                           " (Couldn't connect to server)"));

  // Without a session the download fails as one the session refused.
  updater_internal::resetStop();
  RecordingCallback alone;
  updaterCallback.setTarget(&alone);
  EXPECT_FALSE(tsUpdaterUpdateTsp(options, nullptr, nullptr));
  ASSERT_EQ(alone.errors().size(), 1u);
  EXPECT_EQ(alone.errors()[0].detail, "Fail");
}

} // namespace
