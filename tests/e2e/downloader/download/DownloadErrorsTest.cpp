// The download's error paths on a small game: archives that cannot be unpacked, a volume without room
// or write access, packs the manifest does not have, pack priorities with only packs wanted, and the
// error detail of a file error.
#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"
#include "support/bt/TestBtPeer.h"
#include "support/bt/TestManifest.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/downloader/TestReports.h"
#include "support/net/TestChildProcess.h"
#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testProcess.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdProject.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace
{
constexpr size_t kPiece = 16384; // the manifests' piece length

// The bytes grown to whole pieces. An archive grows through its comment (the last bytes of its end
// record tell its length), so it stays whole; any other bytes get blanks.
std::string toWholePieces(std::string bytes)
{
  const size_t more = (kPiece - bytes.size() % kPiece) % kPiece;
  const bool archive = bytes.size() >= 22 && bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") == 0;
  if (archive)
  {
    bytes[bytes.size() - 2] = char(more & 0xff);
    bytes[bytes.size() - 1] = char(more >> 8);
  }
  return bytes + std::string(more, ' ');
}

// A zip archive of the entries (name, content), written with libzip.
std::string zipOf(const std::string &scratch, const std::vector<std::pair<std::string, std::string>> &entries)
{
  int error = 0;
  zip_t *zip = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  if (!zip) return {};
  for (const auto &[name, content] : entries)
    EXPECT_GE(zip_file_add(zip, name.c_str(), zip_source_buffer(zip, content.data(), content.size(), 0),
                           ZIP_FL_ENC_UTF_8),
              0);
  EXPECT_EQ(zip_close(zip), 0);
  return test_files::read_file(scratch);
}

// A volume mounted over a folder for the scope (root only).
struct Mount
{
  std::string path;
  bool mounted = false;
  ~Mount()
  {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

class DownloadErrorsTest : public ::testing::Test
{
protected:
  // The game: bin/main.bin outside the packs, hq/tex.dat in pack hq, the archive data.zip outside the
  // packs and the ignorable archive hq/extra.zip in pack hq, published as game.tsp in the folder. Each
  // file fills whole pieces, so what is missing of one file never keeps another from being complete.
  void publish(const std::string &dataZip, const std::string &extraZip)
  {
    std::mt19937 random(7);
    std::string bytes(3 * 16384, 0);
    for (char &c : bytes) c = char(random());
    const std::string seed = dir.file("seed/game");
    std::filesystem::create_directories(seed + "/hq");
    std::filesystem::create_directories(seed + "/bin");
    test_files::write_file(seed + "/bin/main.bin", bytes);
    test_files::write_file(seed + "/hq/tex.dat", bytes.substr(0, 2 * kPiece));
    test_files::write_file(seed + "/data.zip", toWholePieces(dataZip));
    test_files::write_file(seed + "/hq/extra.zip", toWholePieces(extraZip));
    std::filesystem::create_directories(folder);
    TestManifest manifest;
    manifest.tags = {{"pack_hq", {"hq/*"}}, {"bin", {"data.zip", "hq/extra.zip"}}, {"ignorable", {"hq/extra.zip"}}};
    ASSERT_TRUE(makeTestManifest(seed, folder + "/game.tsp", manifest, dir.file("game.torrent")));
  }

  // The published files in the game folder, as after an earlier install.
  void install() { std::filesystem::copy(dir.file("seed/game"), folder, std::filesystem::copy_options::recursive); }

  TsdProject &open(TsdLoader &owner, RecordingProjectCallback &reports)
  {
    ITessor2DownloaderProject *p = owner.openProject("game", folder.c_str(), &reports);
    EXPECT_NE(p, nullptr);
    p->setPackRequestFolder(dir.file("requests").c_str());
    p->enablePack("hq");
    return *static_cast<TsdProject *>(p);
  }

  // Mounts a volume over the game folder: a tmpfs of this many bytes, or (sizeBytes 0) the folder
  // itself again, read-only. False (the test is skipped) when not root.
  bool mountOverFolder(Mount &m, uint64_t sizeBytes)
  {
    if (geteuid() != 0) return false;
    std::filesystem::create_directories(folder);
    m.path = folder;
    if (sizeBytes)
      m.mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(sizeBytes)).c_str()) == 0;
    else
      m.mounted = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    EXPECT_TRUE(m.mounted) << strerror(errno);
    return m.mounted;
  }

  void remountReadOnly(Mount &m)
  {
    ASSERT_EQ(mount(nullptr, m.path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << strerror(errno);
  }

  TestLoaderScope scope;
  TestTempDir dir;
  const std::string folder = dir.file("Games/Game");
  TsLogCapture log;
  RecordingProjectCallback cb;
  std::unique_ptr<TsdLoader> loader = scope.makeTransferLoader();
};

const std::string kGoodZip = "good";

TEST_F(DownloadErrorsTest, errorsOfTheFinishingStepsAndPackOptions)
{
  enum Volume
  {
    kPlain,
    kSmall,    // a tmpfs of 1 MiB
    kReadOnly, // the folder mounted read-only once the game is in it
  };
  struct Case
  {
    const char *what;
    std::string dataZip; // kGoodZip: an archive that unpacks
    Volume volume;
    bool complete; // every file installed (the check finds every piece); else main.bin is missing
    std::function<void(TsdProject &)> options;
    int error; // -1: none, the download is done
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const std::string tsp = folder + "/game.tsp";
  const std::vector<Case> cases = {
      {"a damaged archive", "PK\x03\x04 not really", kPlain, true, nullptr, 6,
       {"Could not complete pack - post-download action"}, {}},
      {"an archive entry larger than the free space", "zeros", kSmall, true, nullptr, 2, {}, {}},
      {"no write access to the game folder", kGoodZip, kReadOnly, false, nullptr, 1,
       {"No write permissions on folder " + folder}, {}},
      {"an enabled pack the manifest does not have", kGoodZip, kPlain, true,
       [&](TsdProject &p)
       {
         test_files::write_file(dir.file("requests/gone.ver"), "0.9");
         p.enablePack("gone");
       },
       -1, {"Pack gone isn't presented in " + tsp, "File " + dir.file("requests/gone.ver") + " has been removed"}, {}},
      {"the files outside the packs get the highest priority", kGoodZip, kPlain, true,
       [](TsdProject &p) { p.setPackPriority("-", 9); }, -1,
       {"Setting priority 7 for pack -...", "File Game/bin/main.bin priority set to 7"}, {}},
      {"with only packs wanted, the files outside them keep theirs", kGoodZip, kPlain, true,
       [](TsdProject &p)
       {
         p.setOnlyPacks();
         p.setPackPriority("-", 9);
       },
       -1, {}, {"Setting priority 7 for pack -...", "File Game/bin/main.bin priority set to 7"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Mount mount;
    if (c.volume != kPlain && !mountOverFolder(mount, c.volume == kSmall ? 1 << 20 : 0))
    {
      std::cout << "skipped without root: " << c.what << "\n";
      continue;
    }
    std::filesystem::create_directories(dir.file("requests"));
    const std::string data =
        c.dataZip == kGoodZip ? zipOf(dir.file("scratch.zip"), {{"readme.txt", "unpacked\n"}})
        : c.dataZip == "zeros" ? zipOf(dir.file("scratch.zip"), {{"zeros.bin", std::string(2 << 20, '\0')}})
                               : c.dataZip;
    publish(data, zipOf(dir.file("scratch.zip"), {{"hq/extra.txt", "extra\n"}}));
    install();
    if (!c.complete) std::filesystem::remove(folder + "/bin/main.bin");
    if (c.volume == kReadOnly) remountReadOnly(mount);

    RecordingProjectCallback reports;
    {
      // A downloader of its own: the next case opens the folder afresh.
      std::unique_ptr<TsdLoader> own = scope.makeTransferLoader();
      TsdProject &project = open(*own, reports);
      if (c.options) c.options(project);
      project.startDownload();
      const std::string end = c.error < 0 ? "download done" : "error " + std::to_string(c.error);
      EXPECT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(reports, end); }))
          << joined(log.calls()) << joined(reports.reports());
      for (const std::string &line : c.lines) EXPECT_TRUE(log.contains(line)) << line << "\n" << joined(log.calls());
      for (const std::string &line : c.absent) EXPECT_FALSE(log.contains(line)) << line;
      project.stopAction();
      EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(reports, "terminated"); })) << joined(reports.reports());
    }
    log.clear();
    umount2(folder.c_str(), MNT_DETACH);
    mount.mounted = false;
    std::filesystem::remove_all(dir.file("Games"));
    std::filesystem::remove_all(dir.file("seed"));
    std::filesystem::remove_all(dir.file("requests"));
  }
}

// The project's error detail names the file of a file error alone, also after an ignorable archive
// failed to unpack before it (that failure's path is no part of the later error).
TEST_F(DownloadErrorsTest, aFileErrorAfterAnIgnorableUnpackFailureNamesItsFileAlone)
{
  // The ignorable archive's entry would leave the game folder: refused, it leaves its path as the detail.
  publish(zipOf(dir.file("scratch.zip"), {{"readme.txt", "unpacked\n"}}),
          zipOf(dir.file("scratch.zip"), {{"../../outside.txt", "outside\n"}}));
  TestBtPeer seeder(dir.file("game.torrent"), dir.file("seed"), dir.path());
  ASSERT_TRUE(seeder.ok()) << seeder.log();
  ASSERT_TRUE(seeder.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; }))
      << seeder.log();
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder.port()));
  // The pack is installed (its ignorable archive fails when the check finds it complete); bin/main.bin
  // is an old build that still runs, which the system refuses to open for writing.
  install();
  const std::string binary = folder + "/bin/main.bin";
  std::filesystem::remove(binary);
  std::filesystem::copy_file("/bin/sleep", binary);
  TestChildProcess running;
  ASSERT_TRUE(running.start({binary, "60"}, dir.file("sleep.log")));

  TsdProject &project = open(*loader, cb);
  project.addIgnoredExe("bin/main.bin");
  project.startDownload();
  ASSERT_TRUE(testWaitFor(kTransferMs, [&] { return hasReport(cb, "error 7"); }))
      << joined(log.calls()) << joined(cb.reports());
  EXPECT_TRUE(hasReport(cb, "error 6")) << joined(log.calls());
  EXPECT_TRUE(log.contains("Entry ../../outside.txt of " + folder + "/hq/extra.zip leads out of the game folder, refused"));
  EXPECT_EQ(project.errorDetail(), binary);
  project.stopAction();
  EXPECT_TRUE(testWaitFor(10000, [&] { return hasReport(cb, "terminated"); }));
  running.stop();
}
} // namespace
