// The download action end to end: a generated game with two packs, a zip archive and a thousand small
// files, fetched from a python3-libtorrent seeder reached as a forced peer, into the game folder.
#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"
#include "support/bt/TestBtPeer.h"
#include "support/bt/TestManifest.h"
#include "support/bt/TestOpenTracker.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/downloader/TestReports.h"
#include "support/net/TestNginx.h"
#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testWait.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdProject.h"
#include "tessor2/downloader/TsdStorage.h"
#include "tessor2/downloader/tsdDigest.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdTypes.h"
#include "testPaths.h"

#include <gtest/gtest.h>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

#include <signal.h>

namespace
{
constexpr int64_t kTime = 1700000000; // the files' modification time in the manifest

struct Game
{
  std::vector<std::string> files; // paths relative to the game's root
};

void writeFile(const std::string &path, const std::string &bytes)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now());
}

// The game under root/game: a binary over several pieces, a zip archive, a file in each of two packs
// and a thousand small files.
Game makeGame(const std::string &root, const std::string &work)
{
  Game game;
  std::mt19937 random(11);
  std::string bytes(400000, 0);
  for (char &c : bytes) c = char(random());
  const std::string dir = root + "/game";
  writeFile(dir + "/bin/main.bin", bytes);
  game.files.push_back("bin/main.bin");
  writeFile(dir + "/hq/tex.dat", bytes.substr(0, 70000));
  game.files.push_back("hq/tex.dat");
  writeFile(dir + "/lo/tex.dat", bytes.substr(1000, 50000));
  game.files.push_back("lo/tex.dat");
  for (int i = 0; i < 1000; ++i)
  {
    const std::string rel = "small/" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt";
    writeFile(dir + "/" + rel, "file " + std::to_string(i) + "\n");
    game.files.push_back(rel);
  }
  // Made as publishers make archives, with zip -r: folder entries ("docs/", "saves/" for an empty
  // folder) come with the files.
  writeFile(work + "/zipsrc/readme.txt", "unpacked text\n");
  writeFile(work + "/zipsrc/docs/guide.txt", "the guide\n");
  std::filesystem::create_directories(work + "/zipsrc/saves");
  EXPECT_EQ(testRunProgram({"/bin/sh", "-c",
                            "cd '" + work + "/zipsrc' && zip -q -X -r '" + dir + "/data.zip' readme.txt docs saves"}),
            0);
  game.files.push_back("data.zip");
  return game;
}

class DownloadActionTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    game = makeGame(dir.file("seed"), dir.path());
    folder = dir.file("Games/Game");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(dir.file("requests"));
    TestManifest manifest;
    manifest.tags = {{"pack_hq", {"hq/*"}}, {"pack_lo", {"lo/*"}}, {"bin", {"data.zip"}}};
    ASSERT_TRUE(
        makeTestManifest(dir.file("seed/game"), folder + "/game.tsp", manifest, dir.file("game.torrent")));
  }

  TsdProject &open()
  {
    ITessor2DownloaderProject *p = loader->openProject("game", folder.c_str(), &cb);
    EXPECT_NE(p, nullptr);
    p->setPackRequestFolder(dir.file("requests").c_str());
    p->enablePack("hq");
    p->enablePack("lo");
    return *static_cast<TsdProject *>(p);
  }

  // A seeder of the game with every piece on disk; uploadLimit caps what it sends (0: no cap).
  std::unique_ptr<TestBtPeer> startSeeder(int uploadLimit = 0)
  {
    TestBtPeer::Options options;
    options.uploadLimit = uploadLimit;
    auto seeder =
        std::make_unique<TestBtPeer>(dir.file("game.torrent"), dir.file("seed"), dir.path(), options);
    if (!seeder->ok() ||
        !seeder->waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; }))
    {
      ADD_FAILURE() << "the seeder is not ready\n" << seeder->log();
      return nullptr;
    }
    return seeder;
  }

  void expectInstalled()
  {
    for (const std::string &rel : game.files)
    {
      const std::string ours = folder + "/" + rel;
      ASSERT_EQ(test_files::read_file(ours), test_files::read_file(dir.file("seed/game/" + rel))) << rel;
      EXPECT_EQ(tsGetFileTime(ours), tsGetFileTime(dir.file("seed/game/" + rel))) << rel;
    }
    EXPECT_EQ(test_files::read_file(folder + "/readme.txt"), "unpacked text\n");
    EXPECT_EQ(test_files::read_file(folder + "/docs/guide.txt"), "the guide\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/saves"));
    EXPECT_EQ(test_files::read_file(dir.file("requests/hq.ver")), "1.0.5");
    EXPECT_EQ(test_files::read_file(dir.file("requests/lo.ver")), "1.0.5");
    EXPECT_FALSE(tsPathExists(tsdResumePath(folder + "/game.tsp")));
  }

  TestLoaderScope scope;
  TestTempDir dir;
  Game game;
  std::string folder;
  TsLogCapture log;
  RecordingProjectCallback cb;
  std::unique_ptr<TsdLoader> loader = scope.makeTransferLoader();
};

TEST_F(DownloadActionTest, downloadsTheGameFromAForcedPeerAndFinishesIt)
{
  TestBtPeer seeder(dir.file("game.torrent"), dir.file("seed"), dir.path());
  ASSERT_TRUE(seeder.ok()) << seeder.log();
  ASSERT_TRUE(seeder.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; }))
      << seeder.log();
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder.port()));

  TsdProject &project = open();
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << seeder.log() << joined(log.calls()) << joined(cb.reports());
  EXPECT_TRUE(hasReport(cb, "download done"));
  const std::vector<int> seen = statuses(cb);
  const std::vector<int> expected{0, 2, 4, 5, 6};
  // A checking phase may come before the transfer, however short.
  std::vector<int> withoutCheck;
  std::copy_if(seen.begin(), seen.end(), std::back_inserter(withoutCheck), [](int s) { return s != 1; });
  EXPECT_EQ(withoutCheck, expected);
  expectInstalled();
  // Each pack, and the files outside packs ("-"), is finished and reported once.
  for (const char *pack : {"hq", "lo", "-"})
  {
    EXPECT_EQ(reportCount(cb, std::string("pack ") + pack), 1u) << pack << "\n" << joined(cb.reports());
    EXPECT_EQ(log.count(std::string("Doing final steps for pack ") + pack), 1u) << pack;
  }

  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
}

TEST_F(DownloadActionTest, aResumeFileOfAnotherTorrentLeadsToACleanCheck)
{
  TestBtPeer seeder(dir.file("game.torrent"), dir.file("seed"), dir.path());
  ASSERT_TRUE(seeder.ok()) << seeder.log();
  ASSERT_TRUE(seeder.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; }))
      << seeder.log();
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder.port()));
  // Some files are already there, and the resume file describes something else.
  std::filesystem::copy(dir.file("seed/game/bin"), folder + "/bin");
  ASSERT_TRUE(tsWriteTextFile(tsdResumePath(folder + "/game.tsp"),
                              "d11:file-format22:libtorrent resume file9:info-hash20:xxxxxxxxxxxxxxxxxxxxe"));

  TsdProject &project = open();
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << seeder.log() << joined(log.calls()) << joined(cb.reports());
  EXPECT_FALSE(log.contains("Resume data used"));
  EXPECT_TRUE(log.contains("LT error: resume data of another torrent"));
  EXPECT_TRUE(hasReport(cb, "error 4") == false);
  expectInstalled();
}

// A forced peer can be named while the torrent is still being checked (the updater's probe answers
// whenever its ping returns). Files already in the folder make the torrent check them first, and a
// paused session holds that check, so the peer is named in the checking state every time; it is
// the only source of the download.
TEST_F(DownloadActionTest, aForcedPeerNamedWhileTheFilesAreCheckedIsUsedOnceTheCheckEnds)
{
  const std::unique_ptr<TestBtPeer> seeder = startSeeder();
  ASSERT_TRUE(seeder);
  std::filesystem::copy(dir.file("seed/game/bin"), folder + "/bin");
  lt::session *session = loader->getSession();
  ASSERT_NE(session, nullptr);
  session->pause();

  TsdProject &project = open();
  project.startDownload();
  const auto checking = [&]
  {
    const std::vector<int> seen = statuses(cb);
    return std::find(seen.begin(), seen.end(), int(TSD_STATUS_CHECKING)) != seen.end();
  };
  ASSERT_TRUE(testWaitFor(kTransferMs, checking)) << joined(log.calls()) << joined(cb.reports());
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder->port()));
  session->resume();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << seeder->log() << joined(log.calls()) << joined(cb.reports());
  expectInstalled();
}

TEST_F(DownloadActionTest, downloadsTheGameFromAnHttpSeedAlone)
{
  TestNginx web(true);
  ASSERT_TRUE(web.ok()) << web.log();
  // The seed serves base/project/version/<torrent name>/<path>.
  std::filesystem::create_directories(web.root() + "/content/proj/1.0.5");
  std::filesystem::copy(dir.file("seed/game"), web.root() + "/content/proj/1.0.5/game",
                        std::filesystem::copy_options::recursive);
  loader->addHttpSeed(web.url("/content").c_str(), 1);

  TsdProject &project = open();
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << web.log() << joined(log.calls()) << joined(cb.reports());
  EXPECT_TRUE(log.contains("HTTP seed " + web.url("/content") + "/proj/1.0.5 added"));
  expectInstalled();
  // nginx logs a request once it has sent the answer, which the download may have taken in by then.
  EXPECT_TRUE(testWaitFor(
      kTestWaitMs,
      [&] { return web.accessLog().find("GET /content/proj/1.0.5/game/bin/main.bin") != std::string::npos; }))
      << web.accessLog();
}

TEST_F(DownloadActionTest, aStopMidDownloadSavesResumeDataThatTheRestartUsesWithoutACheck)
{
  // A slow seeder, so that the stop comes while the transfer runs.
  const std::unique_ptr<TestBtPeer> seeder = startSeeder(100000);
  ASSERT_TRUE(seeder);
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder->port()));

  TsdProject &project = open();
  project.startDownload();
  TsdDownloadStatus st{};
  ASSERT_TRUE(
      testWaitFor(kTransferMs, [&] { return project.getDownloadStatus(&st) && st.downloaded >= 150000; }))
      << seeder->log() << joined(log.calls()) << joined(cb.reports());
  // A priority change reaches the running torrent, capped at the highest one.
  project.setPackPriority("lo", 9);
  EXPECT_TRUE(log.contains("Setting priority 7 for pack lo...")) << joined(log.calls());
  EXPECT_TRUE(log.contains("File Game/lo/tex.dat priority set to 7"));
  EXPECT_FALSE(log.anyContains("File Game/hq/"));
  project.stopAction();
  ASSERT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); })) << joined(log.calls());
  const std::string resume = tsdResumePath(folder + "/game.tsp");
  ASSERT_TRUE(tsPathExists(resume)) << joined(log.calls());
  EXPECT_TRUE(log.contains("Resume info has been saved into " + resume));
  ASSERT_FALSE(hasReport(cb, "download done")) << "the transfer ended before the stop";

  const size_t restart = cb.reports().size();
  log.clear();
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << seeder->log() << joined(log.calls()) << joined(cb.reports());
  EXPECT_TRUE(log.contains("Resume data used")) << joined(log.calls());
  EXPECT_FALSE(log.anyContains("Resume info rejected"));
  // No check of the installed files: the session goes from its resume data straight to the transfer.
  const std::vector<int> expected{2, 4, 5, 6};
  EXPECT_EQ(statusesFrom(cb, restart), expected) << joined(cb.reports());
  expectInstalled();
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return reportCount(cb, "terminated") == 2; }));
}

// The last "downloaded N" the child program printed; -1 before the first.
long long childDownloaded(const std::string &logFile)
{
  const std::string text = test_files::read_file(logFile);
  const size_t at = text.rfind("downloaded ");
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + 11);
}

TEST_F(DownloadActionTest, aDownloadKilledMidwayCompletesWithCorrectFilesOnTheNextRun)
{
  const std::unique_ptr<TestBtPeer> seeder = startSeeder(100000);
  ASSERT_TRUE(seeder);
  // The children inherit the scope's environment: its registry folder, port mapping off.
  const TestChildProcess::Options env;
  const auto args = [&](std::vector<std::string> mode)
  {
    std::vector<std::string> argv = {kDownloadChild, folder, dir.file("requests"),
                                     std::to_string(seeder->port())};
    argv.insert(argv.end(), mode.begin(), mode.end());
    return argv;
  };
  const std::string resume = tsdResumePath(folder + "/game.tsp");

  // A first run stopped on its own leaves resume data; the second one starts from it and is killed
  // while it writes more pieces, so the resume file no longer tells what is on disk.
  {
    TestChildProcess first;
    ASSERT_TRUE(first.start(args({"stop-at", "100000"}), dir.file("child1.log"), env));
    ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return !first.running(); }))
        << test_files::read_file(dir.file("child1.log"));
    ASSERT_TRUE(tsPathExists(resume)) << test_files::read_file(dir.file("child1.log"));
  }
  {
    TestChildProcess second;
    ASSERT_TRUE(second.start(args({"finish"}), dir.file("child2.log"), env));
    ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return childDownloaded(dir.file("child2.log")) >= 150000; }))
        << test_files::read_file(dir.file("child2.log"));
    ASSERT_EQ(::kill(second.pid(), SIGKILL), 0);
    ASSERT_TRUE(testWaitFor(5000, [&] { return !second.running(); }));
    EXPECT_EQ(test_files::read_file(dir.file("child2.log")).find("\ndone\n"), std::string::npos)
        << "the transfer ended before the kill";
  }
  {
    TestChildProcess third;
    ASSERT_TRUE(third.start(args({"finish"}), dir.file("child3.log"), env));
    ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return !third.running(); }))
        << test_files::read_file(dir.file("child3.log"));
    ASSERT_NE(test_files::read_file(dir.file("child3.log")).find("\ndone\n"), std::string::npos)
        << test_files::read_file(dir.file("child3.log"));
  }
  expectInstalled();
}

TEST_F(DownloadActionTest, aFileHeldByARunningProgramIsMovedAsideAndReportedAsLocked)
{
  const std::unique_ptr<TestBtPeer> seeder = startSeeder();
  ASSERT_TRUE(seeder);
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder->port()));
  // An old build of the game's binary still runs; the system refuses to open it for writing.
  const std::string binary = folder + "/bin/main.bin";
  std::filesystem::create_directories(folder + "/bin");
  std::filesystem::copy_file("/bin/sleep", binary);
  TestChildProcess running;
  ASSERT_TRUE(running.start({binary, "60"}, dir.file("sleep.log")));

  TsdProject &project = open();
  project.addIgnoredExe("bin/main.bin");
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "error 7"); }))
      << joined(log.calls()) << joined(cb.reports());
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
  EXPECT_TRUE(log.contains("File system error " + std::to_string(ETXTBSY))) << joined(log.calls());
  EXPECT_NE(project.errorDetail().find("main.bin"), std::string::npos) << project.errorDetail();
  // Moved aside whole: the running program keeps its file and the name is free again.
  EXPECT_FALSE(tsPathExists(binary));
  bool aside = false;
  for (const auto &entry : std::filesystem::directory_iterator(folder + "/.obsolete"))
    aside |= entry.path().filename().string().rfind("main.bin.", 0) == 0 &&
             std::filesystem::file_size(entry.path()) == std::filesystem::file_size("/bin/sleep");
  EXPECT_TRUE(aside) << joined(log.calls());
  // Pieces whose writes failed with the file may count as had: no resume data is kept, so the next
  // start checks what is on disk rather than failing on bytes that were never written.
  EXPECT_FALSE(tsPathExists(tsdResumePath(folder + "/game.tsp")));
  EXPECT_TRUE(log.contains("Resume info isn't saved after a file system error")) << joined(log.calls());

  running.stop();
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << joined(log.calls()) << joined(cb.reports());
  expectInstalled();
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return reportCount(cb, "terminated") == 2; }));
}

TEST_F(DownloadActionTest, packsFoundCompleteByTheCheckAreFinishedWithoutAFlush)
{
  const std::unique_ptr<TestBtPeer> seeder = startSeeder();
  ASSERT_TRUE(seeder);
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder->port()));
  // Everything is installed but one damaged piece in the middle of a file outside the packs.
  std::filesystem::copy(dir.file("seed/game"), folder, std::filesystem::copy_options::recursive);
  {
    std::fstream damaged(folder + "/bin/main.bin", std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(200000);
    damaged.put('\x5a').put('\xa5');
  }

  TsdProject &project = open();
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << seeder->log() << joined(log.calls()) << joined(cb.reports());
  EXPECT_TRUE(log.contains("Pack complete during files check or resume, cache flush skipped"))
      << joined(log.calls());
  EXPECT_TRUE(log.contains("File hq/tex.dat checked"));
  // Each pack is finished once, whether the check or the transfer completes it.
  for (const char *pack : {"hq", "lo", "-"})
    EXPECT_EQ(reportCount(cb, std::string("pack ") + pack), 1u) << pack << "\n" << joined(cb.reports());
  EXPECT_EQ(log.count("Doing final steps for pack hq"), 1u);
  expectInstalled();
}

TEST_F(DownloadActionTest, aSecondFolderFillsByCopyAndFetchesOnlyWhatDiffers)
{
  // A game whose files fill whole pieces, so that what is fetched shows which files were copied.
  const std::string seed = dir.file("aligned");
  std::mt19937 random(5);
  const std::vector<std::pair<std::string, int>> files{
      {"a.bin", 5}, {"b.bin", 3}, {"c/c.bin", 4}, {"c/d.bin", 2}, {"e.bin", 1}};
  for (const auto &[rel, pieces] : files)
  {
    std::string bytes(size_t(pieces) * 16384, 0);
    for (char &c : bytes) c = char(random());
    writeFile(seed + "/game/" + rel, bytes);
  }
  ASSERT_TRUE(makeTestManifest(seed + "/game", folder + "/game.tsp", TestManifest(), dir.file("aligned.torrent")));

  // The game installed in a first folder of the same project, but for one missing file and one whose
  // bytes changed while its size and time stayed as the manifest says.
  const std::string first = dir.file("Games/First");
  std::filesystem::copy(seed + "/game", first, std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(folder + "/game.tsp", first + "/game.tsp");
  for (const auto &file : files)
    ASSERT_TRUE(tsSetFileTime(first + "/" + file.first, tsGetFileTime(seed + "/game/" + file.first)));
  std::filesystem::remove(first + "/b.bin");
  const std::string changed(3 * 16384, 'z');
  writeFile(first + "/c/d.bin", changed.substr(0, 2 * 16384));
  ASSERT_TRUE(tsSetFileTime(first + "/c/d.bin", tsGetFileTime(seed + "/game/c/d.bin")));
  // The second folder already holds one file as the manifest wants it.
  writeFile(folder + "/e.bin", test_files::read_file(seed + "/game/e.bin"));
  ASSERT_TRUE(tsSetFileTime(folder + "/e.bin", tsGetFileTime(seed + "/game/e.bin")));
  // Beside it: a read-only file of the game, a stray file for the clean-up, and a link planted to a
  // read-only file outside the game folder.
  writeFile(folder + "/b.bin", "old b");
  ASSERT_EQ(::chmod((folder + "/b.bin").c_str(), 0444), 0);
  writeFile(folder + "/stray.log", "stray");
  writeFile(dir.file("outside.log"), "outside");
  ASSERT_EQ(::chmod(dir.file("outside.log").c_str(), 0444), 0);
  ASSERT_EQ(::symlink(dir.file("outside.log").c_str(), (folder + "/planted.log").c_str()), 0);

  TestBtPeer seeder(dir.file("aligned.torrent"), seed, dir.path());
  ASSERT_TRUE(seeder.ok()) << seeder.log();
  ASSERT_TRUE(seeder.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; }))
      << seeder.log();
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder.port()));

  RecordingProjectCallback firstCb;
  ASSERT_NE(loader->openProject("game", first.c_str(), &firstCb), nullptr);
  TsdProject &project = open();
  project.addNameToSetA("*.log");
  project.addNameToSetA("*.tsp"); // would name the manifest too
  // The first folder is registered before the download looks for copy sources.
  const std::string a = test_files::read_file(first + "/a.bin");
  ASSERT_TRUE(testWaitFor(10000, [&] {
    return loader->storage().findCopySource(tsdSha1Hex(a), folder, int64_t(a.size())) == first + "/a.bin";
  }));
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << seeder.log() << joined(log.calls()) << joined(cb.reports());

  std::vector<int> seen = statuses(cb);
  seen.erase(std::remove(seen.begin(), seen.end(), 1), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 2, 3, 4, 5, 6})) << joined(cb.reports());
  EXPECT_TRUE(log.contains("Copied " + first + "/a.bin to " + folder + "/a.bin"));
  EXPECT_TRUE(log.contains("Copied " + first + "/c/c.bin to " + folder + "/c/c.bin"));
  EXPECT_FALSE(log.anyContains("Copied " + first + "/e.bin"));   // already up to date
  EXPECT_FALSE(log.anyContains("Copied " + first + "/c/d.bin")); // other bytes
  EXPECT_TRUE(log.contains("File " + first + "/c/d.bin doesn't match the manifest, " + folder +
                           "/c/d.bin is left to the download"));
  // Only the two files no folder held correctly were fetched.
  EXPECT_TRUE(log.contains("Update file b.bin"));
  EXPECT_TRUE(log.contains("Update file c/d.bin"));
  EXPECT_TRUE(log.contains("Total 2 files to update")) << joined(log.calls());
  EXPECT_TRUE(hasReport(cb, "files"));
  TsdDownloadStatus status{};
  ASSERT_TRUE(project.getDownloadStatus(&status));
  EXPECT_GE(status.downloaded, 5 * 16384);
  EXPECT_LE(status.downloaded, 6 * 16384);
  for (const auto &file : files)
  {
    EXPECT_EQ(test_files::read_file(folder + "/" + file.first), test_files::read_file(seed + "/game/" + file.first))
        << file.first;
    EXPECT_EQ(tsGetFileTime(folder + "/" + file.first), tsGetFileTime(seed + "/game/" + file.first)) << file.first;
  }
  EXPECT_TRUE(hasReport(cb, "download done"));
  EXPECT_EQ(test_files::read_file(first + "/c/d.bin"), changed.substr(0, 2 * 16384));
  EXPECT_EQ(std::filesystem::status(folder + "/b.bin").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::owner_write);
  // The clean-up moved the stray file and the link aside, not the manifest nor what the link named.
  EXPECT_FALSE(tsPathExists(folder + "/stray.log"));
  EXPECT_FALSE(std::filesystem::is_symlink(folder + "/planted.log"));
  EXPECT_TRUE(tsPathExists(folder + "/game.tsp"));
  EXPECT_EQ(test_files::read_file(dir.file("outside.log")), "outside");
  EXPECT_EQ(std::filesystem::status(dir.file("outside.log")).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  // Copies went through temporary files renamed into place: none is left.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
TEST_F(DownloadActionTest, globalTrackersJoinOnceTheFirstTrackerHasAnswered)
{
  std::ostringstream hash;
  hash << lt::torrent_info(dir.file("game.torrent")).info_hashes().v1;
  TestOpenTracker local({hash.str()});
  TestOpenTracker global({hash.str()});
  ASSERT_TRUE(local.ok()) << local.log();
  ASSERT_TRUE(global.ok()) << global.log();
  // Only the global tracker knows the seeder. It has its own loopback address: the tracker answers
  // with the announcing address, and ours would look like ourselves.
  TestBtPeer::Options options;
  options.tracker = global.announceUrl();
  options.address = "127.0.0.2";
  TestBtPeer seeder(dir.file("game.torrent"), dir.file("seed"), dir.path(), options);
  ASSERT_TRUE(seeder.ok()) << seeder.log();
  ASSERT_TRUE(seeder.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished && s.announced; }))
      << seeder.log() << global.log();
  const std::string localUrl = local.announceUrl();
  const std::string globalUrl = global.announceUrl();
  const char *localUrls[] = {localUrl.c_str()};
  const char *globalUrls[] = {globalUrl.c_str()};
  loader->addLocalTrackers(localUrls, 1);
  loader->addTrackers(globalUrls, 1);

  TsdProject &project = open();
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << seeder.log() << joined(log.calls()) << joined(cb.reports());
  const std::vector<std::string> lines = log.calls();
  const auto usingLocal = std::find(lines.begin(), lines.end(), "Using local tracker " + localUrl);
  const auto usingGlobal = std::find(lines.begin(), lines.end(), "Using global tracker " + globalUrl);
  ASSERT_NE(usingLocal, lines.end());
  ASSERT_NE(usingGlobal, lines.end());
  EXPECT_LT(usingLocal, usingGlobal);
  EXPECT_EQ(log.count("Using global tracker " + globalUrl), 1u);
  expectInstalled();
}
} // namespace
