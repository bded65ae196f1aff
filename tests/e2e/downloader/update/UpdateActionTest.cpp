// The update and the forced seeding end to end: a generated game goes from version 1 to version 2
// through an nginx web seed, fetching only what changed (or copying it from another folder of the
// project already at version 2), and an installed game is seeded to a python3-libtorrent leecher
// without the session checking its files.
#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"
#include "support/bt/TestBtPeer.h"
#include "support/bt/TestManifest.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/downloader/TestReports.h"
#include "support/net/TestNginx.h"
#include "support/net/TestTempDir.h"
#include "support/testWait.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdProject.h"
#include "tessor2/downloader/TsdStorage.h"
#include "tessor2/downloader/tsdDigest.h"
#include "tessor2/downloader/tsdFiles.h"

#include <gtest/gtest.h>
#include <libtorrent/hasher.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>

namespace
{
constexpr int64_t kTime1 = 1700000000;
constexpr int64_t kTime2 = 1700500000;

std::string randomBytes(size_t n, unsigned seed)
{
  std::mt19937 random(seed);
  std::string out(n, 0);
  for (char &c : out) c = char(random());
  return out;
}

void writeFile(const std::string &path, const std::string &bytes, int64_t mtime)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(tsWriteTextFile(path, bytes));
  ASSERT_TRUE(tsSetFileTime(path, mtime));
}

std::string readFile(const std::string &path)
{
  std::vector<uint8_t> bytes;
  return tsReadFile(path, bytes) ? std::string(bytes.begin(), bytes.end()) : std::string();
}

// Bytes of the response bodies in nginx's access log ("combined": status, then body bytes).
int64_t servedBytes(const std::string &accessLog, const std::string &pathPart)
{
  int64_t total = 0;
  std::istringstream lines(accessLog);
  for (std::string line; std::getline(lines, line);)
  {
    if (line.find(pathPart) == std::string::npos) continue;
    const size_t end = line.find("\" ", line.find("\"") + 1);
    std::istringstream rest(line.substr(end + 2));
    int status = 0;
    int64_t bytes = 0;
    rest >> status >> bytes;
    total += bytes;
  }
  return total;
}

class UpdateActionTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = dir.file("Games/Game");
    // Version 1, installed.
    const std::string big = randomBytes(300000, 1);
    v1 = {{"bin/big.bin", big},
          {"bin/keep.bin", randomBytes(100000, 2)},
          {"retime.bin", randomBytes(50000, 3)},
          {"old/obsolete.txt", "gone in version 2\n"},
          {"old/dbghelp.dll", "debug helper\n"}};
    for (const auto &f : v1)
    {
      writeFile(dir.file("v1/Game/" + f.first), f.second, kTime1);
      writeFile(folder + "/" + f.first, f.second, kTime1);
    }
    TestManifest m1;
    m1.version = "1.0";
    ASSERT_TRUE(makeTestManifest(dir.file("v1/Game"), folder + "/game_old.tsp", m1));

    // Version 2: 20 KB changed inside big.bin, a new file, the obsolete ones gone, retime.bin the
    // same bytes with a later time, keep.bin untouched.
    std::string big2 = big;
    std::fill(big2.begin() + 150000, big2.begin() + 170000, 'x');
    v2 = {{"bin/big.bin", big2},
          {"bin/keep.bin", v1["bin/keep.bin"]},
          {"retime.bin", v1["retime.bin"]},
          {"new/added.bin", randomBytes(30000, 4)}};
    for (const auto &f : v2)
      writeFile(dir.file("v2/Game/" + f.first), f.second, f.first == "bin/keep.bin" ? kTime1 : kTime2);
    TestManifest m2;
    m2.version = "2.0";
    ASSERT_TRUE(makeTestManifest(dir.file("v2/Game"), folder + "/game.tsp", m2));
  }

  TsdProject &open()
  {
    ITessor2DownloaderProject *p = loader->openProject("game", folder.c_str(), &cb);
    EXPECT_NE(p, nullptr);
    return *static_cast<TsdProject *>(p);
  }

  // Bytes of the version 2 pieces that the installed files do not already hold: the least any
  // update must fetch.
  int64_t changedBytes()
  {
    const std::vector<uint8_t> tsp = [&]
    {
      std::vector<uint8_t> b;
      tsReadFile(folder + "/game.tsp", b);
      return b;
    }();
    lt::error_code ec;
    const lt::torrent_info ti(
        lt::span<const char>(reinterpret_cast<const char *>(tsp.data()), long(tsp.size())), ec,
        lt::from_span);
    int64_t total = 0;
    for (lt::piece_index_t p : ti.piece_range())
    {
      std::string bytes;
      bool complete = true;
      for (const lt::file_slice &s : ti.files().map_block(p, 0, ti.piece_size(p)))
      {
        const std::string path = ti.files().file_path(s.file_index);
        const auto it = v1.find(path.substr(path.find('/') + 1));
        if (it == v1.end() || int64_t(it->second.size()) < s.offset + s.size)
        {
          complete = false;
          break;
        }
        bytes += it->second.substr(size_t(s.offset), size_t(s.size));
      }
      if (!complete || lt::hasher(bytes.data(), int(bytes.size())).final() != ti.hash_for_piece(p))
        total += ti.piece_size(p);
    }
    return total;
  }

  // Before the loader, so that they outlive the project's last reports.
  TsLogCapture log;
  RecordingProjectCallback cb;
  TestLoaderScope scope;
  TestTempDir dir;
  std::string folder;
  std::map<std::string, std::string> v1, v2;
  std::unique_ptr<TsdLoader> loader = scope.makeTransferLoader();
};

TEST_F(UpdateActionTest, fetchesOnlyTheChangedPiecesFromTheWebSeed)
{
  TestNginx web(true);
  ASSERT_TRUE(web.ok()) << web.log();
  std::filesystem::create_directories(web.root() + "/content/proj/2.0");
  std::filesystem::copy(dir.file("v2/Game"), web.root() + "/content/proj/2.0/Game",
                        std::filesystem::copy_options::recursive);
  loader->addHttpSeed(web.url("/content").c_str(), 1);
  const int64_t changed = changedBytes();

  TsdProject &project = open();
  project.startUpdate();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << web.log() << joined(log.calls()) << joined(cb.reports());
  EXPECT_TRUE(hasReport(cb, "download done"));
  EXPECT_EQ(statuses(cb), (std::vector<int>{0, 1, 2, 4, 5, 6}));
  for (const auto &f : v2) EXPECT_EQ(readFile(folder + "/" + f.first), f.second) << f.first;
  EXPECT_FALSE(tsPathExists(folder + "/old/obsolete.txt"));
  EXPECT_TRUE(tsPathExists(folder + "/old/dbghelp.dll"));
  EXPECT_TRUE(log.contains("Set file " + folder + "/retime.bin time " + std::to_string(kTime2)));
  EXPECT_FALSE(log.anyContains("Resume info rejected"));
  EXPECT_FALSE(tsPathExists(tsdUpdatePath(folder + "/game.tsp")));

  // nginx logs a request once it has sent the answer, which the download may have taken in by then.
  std::string access;
  EXPECT_TRUE(testWaitFor(kTestWaitMs,
                          [&]
                          {
                            access = web.accessLog();
                            return servedBytes(access, "/content/proj/2.0/Game/") >= changed;
                          }))
      << access;
  // retime.bin was kept: at most the bytes of a piece it shares with a changed file are fetched.
  EXPECT_LT(servedBytes(access, "/Game/retime.bin"), 16384) << access;
  EXPECT_FALSE(log.contains("File to update due to time mismatch: " + folder + "/retime.bin"));
  const int64_t served = servedBytes(access, "/content/proj/2.0/Game/");
  std::printf("changed bytes %lld, served %lld (%.3fx)\n", (long long)changed, (long long)served,
              double(served) / double(changed));
  EXPECT_GE(served, changed);
  EXPECT_LE(double(served), 1.05 * double(changed)) << access;
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
}

TEST_F(UpdateActionTest, copiesTheChangedFilesFromAnotherFolderAlreadyUpdated)
{
  // A first folder of the same project already holds version 2, with its manifest.
  const std::string first = dir.file("Games/First");
  for (const auto &f : v2)
    writeFile(first + "/" + f.first, f.second, f.first == "bin/keep.bin" ? kTime1 : kTime2);
  std::filesystem::copy_file(folder + "/game.tsp", first + "/game.tsp");
  TestNginx web(true);
  ASSERT_TRUE(web.ok()) << web.log();
  std::filesystem::create_directories(web.root() + "/content/proj/2.0");
  std::filesystem::copy(dir.file("v2/Game"), web.root() + "/content/proj/2.0/Game",
                        std::filesystem::copy_options::recursive);
  loader->addHttpSeed(web.url("/content").c_str(), 1);

  RecordingProjectCallback firstCb;
  ASSERT_NE(loader->openProject("game", first.c_str(), &firstCb), nullptr);
  TsdProject &project = open();
  const std::string added = v2["new/added.bin"];
  ASSERT_TRUE(testWaitFor(10000,
                          [&]
                          {
                            return loader->storage().findCopySource(tsdSha1Hex(added), folder,
                                                                    int64_t(added.size())) ==
                                   first + "/new/added.bin";
                          }));
  project.startUpdate();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << web.log() << joined(log.calls()) << joined(cb.reports());

  // Checking, copying, back to checking for the resume data, then the download's own steps.
  std::vector<int> seen = statuses(cb);
  ASSERT_GE(seen.size(), 4u) << joined(cb.reports());
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4), (std::vector<int>{0, 1, 3, 1}))
      << joined(cb.reports());
  EXPECT_EQ(seen.back(), 6);
  EXPECT_TRUE(log.contains("Copied " + first + "/bin/big.bin to " + folder + "/bin/big.bin"))
      << joined(log.calls());
  EXPECT_TRUE(log.contains("Copied " + first + "/new/added.bin to " + folder + "/new/added.bin"));
  EXPECT_FALSE(log.anyContains("Copied " + first + "/bin/keep.bin"));
  EXPECT_FALSE(log.anyContains("Copied " + first + "/retime.bin"));
  EXPECT_FALSE(log.anyContains(" files to update")) << joined(log.calls());
  EXPECT_FALSE(log.anyContains("Update file "));
  // Nothing was fetched: the copies are declared present in the resume data.
  const std::string access = web.accessLog();
  EXPECT_EQ(servedBytes(access, "/content/proj/2.0/Game/"), 0) << access;
  for (const auto &f : v2) EXPECT_EQ(readFile(folder + "/" + f.first), f.second) << f.first;
  EXPECT_EQ(tsGetFileTime(folder + "/bin/big.bin"), kTime2);
  EXPECT_FALSE(tsPathExists(tsdUpdatePath(folder + "/game.tsp")));
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
}

// The update list found as an update starts. One an update cut short left means the installed files
// are part old, part new: the update checks every file. One the client wrote as it installed the
// manifest, before any file changed (setUpdateListFromInstall), marks the game unfinished while its
// files are still the previous manifest's: the update compares them as usual.
struct UpdateListCase
{
  const char *name;
  bool fromInstall;
};

class UpdateListTest : public UpdateActionTest, public testing::WithParamInterface<UpdateListCase>
{
};

TEST_P(UpdateListTest, anUpdateListChecksEveryFileUnlessWrittenAsTheManifestWasInstalled)
{
  const bool fromInstall = GetParam().fromInstall;
  ASSERT_TRUE(tsdWriteUpdateList(folder + "/game.tsp", {"bin/big.bin"}));
  TestNginx web(true);
  ASSERT_TRUE(web.ok()) << web.log();
  std::filesystem::create_directories(web.root() + "/content/proj/2.0");
  std::filesystem::copy(dir.file("v2/Game"), web.root() + "/content/proj/2.0/Game",
                        std::filesystem::copy_options::recursive);
  loader->addHttpSeed(web.url("/content").c_str(), 1);
  TsdProject &project = open();
  if (fromInstall) project.setUpdateListFromInstall();
  project.startUpdate();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << joined(log.calls()) << joined(cb.reports());
  EXPECT_EQ(log.contains("Already updating, fast update skipped, full files check must be performed"),
            !fromInstall)
      << joined(log.calls());
  EXPECT_EQ(log.contains("Creating resume info for updated files..."), fromInstall) << joined(log.calls());
  for (const auto &f : v2) EXPECT_EQ(readFile(folder + "/" + f.first), f.second) << f.first;
  EXPECT_FALSE(tsPathExists(tsdUpdatePath(folder + "/game.tsp")));
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
}

INSTANTIATE_TEST_SUITE_P(EachList, UpdateListTest,
                         testing::Values(UpdateListCase{"leftByAnUpdateCutShort", false},
                                         UpdateListCase{"writtenAsTheManifestWasInstalled", true}),
                         [](const testing::TestParamInfo<UpdateListCase> &c) { return c.param.name; });

TEST_F(UpdateActionTest, forcedSeedingServesALeecherWithoutCheckingTheFiles)
{
  // The installed game is version 1 with its own manifest.
  std::filesystem::rename(folder + "/game_old.tsp", folder + "/game.tsp");
  ASSERT_TRUE(TestBtPeer::makeTorrent(dir.file("v1/Game"), dir.file("v1.torrent")));
  TsdProject &project = open();
  project.startSeed();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "status 6 5"); }))
      << joined(log.calls()) << joined(cb.reports());
  EXPECT_EQ(statuses(cb), (std::vector<int>{0, 1, 2, 5, 6}));
  EXPECT_TRUE(log.contains("Creating resume info for forced seeding..."));
  EXPECT_TRUE(log.contains("Resume data used"));

  const int port = loader->getSession()->listen_port();
  ASSERT_GT(port, 0);
  TestBtPeer::Options options;
  options.connectTo.push_back("127.0.0.1:" + std::to_string(port));
  std::filesystem::create_directories(dir.file("leech"));
  TestBtPeer leecher(folder + "/game.tsp", dir.file("leech"), dir.path(), options);
  ASSERT_TRUE(leecher.ok()) << leecher.log();
  ASSERT_TRUE(leecher.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; }))
      << leecher.log() << joined(log.calls());
  for (const auto &f : v1) EXPECT_EQ(readFile(dir.file("leech/Game/" + f.first)), f.second) << f.first;
  // The session never checked the files: the status never went back to checking.
  EXPECT_EQ(statuses(cb), (std::vector<int>{0, 1, 2, 5, 6}));
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
}
} // namespace
