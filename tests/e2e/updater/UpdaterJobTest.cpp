// The updater program installing, updating, checking, seeding and removing a game served by loopback
// services: package master and CDN configuration doubles, nginx as web seed, a python3-libtorrent seeder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "support/bt/TestBtPeer.h"
#include "support/net/TestChildProcess.h"
#include "support/net/TestRefusedPort.h"
#include "support/net/testMd5.h"
#include "support/testFiles.h"
#include "support/testWait.h"
#include "tessor2/base/tsInstanceLock.h"
#include "tessor2/downloader/tsdTsp.h"
#include "tools/gameMaker/gameMaker.h"
#include "updaterServices.h"

namespace
{
bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// The manifest without its "pieces" entry (the piece hashes of the torrent).
std::string withoutPieces(std::string manifest)
{
  const size_t at = manifest.find("6:pieces");
  const size_t colon = manifest.find(':', at + 8);
  const size_t length = std::stoul(manifest.substr(at + 8, colon - at - 8));
  manifest.erase(at, colon + 1 + length - at);
  return manifest;
}

std::vector<std::string> job(const UpdaterServices &s, std::vector<std::string> more = {})
{
  std::vector<std::string> args = {"-p", "game", "-f", s.gameFolder()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Names the seeder of the published version as peer, which the web seed's rate limit does not slow.
std::vector<std::string> fromPeer(const UpdaterServices &s)
{
  return {"-pp", "127.0.0.1:" + std::to_string(s.peerPort())};
}

// Installs the first version; the tests that start from an installed game call it first.
void install(UpdaterServices &s, bool withPeer = false)
{
  ASSERT_TRUE(s.publish(1)) << s.problem;
  UpdaterRun run(s, job(s, withPeer ? fromPeer(s) : std::vector<std::string>{}));
  ASSERT_EQ(run.wait(), 0) << run.output();
  std::string why;
  ASSERT_TRUE(s.gameMatches(1, &why)) << why;
}
// The port the run's BitTorrent session listens on (from its log); 0 when not seen within 20 s.
int listenPort(const UpdaterRun &run)
{
  static const std::regex listening(R"(LT: successfully listening on \[TCP\] [0-9.]+:([0-9]+))");
  std::smatch m;
  testWaitFor(20000,
              [&]
              {
                const std::string err = run.err();
                return std::regex_search(err, m, listening);
              });
  return m.empty() ? 0 : std::stoi(m[1]);
}

// A web seed of the published version's files whose every file answers with the reply made for it.
void serveGameFiles(TestHttpServer &server,
                    const std::function<TestHttpReply(const SampleFile &, const std::string &)> &reply)
{
  for (const SampleFile &f : sampleGameFiles(UpdaterServices::kGameSize, 1))
  {
    const std::string path = "/game/1/game/" + f.path;
    server.reply(path, reply(f, path));
  }
}

// The percentages the run printed, by stage, in the order shown.
std::vector<std::pair<std::string, std::vector<int>>> stagePercents(const std::string &out)
{
  std::vector<std::pair<std::string, std::vector<int>>> stages;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Stage: ", 0) == 0)
      stages.push_back({line.substr(7), {}});
    else if (!stages.empty() && line.size() >= 2 && line.back() == '%')
      stages.back().second.push_back(std::atoi(line.c_str()));
  return stages;
}

// Interrupts the run once it has fetched some of the game (at least least%) but not all of it and
// expects the run to end with 4.
void interruptMidDownload(UpdaterRun &run, int least = 1)
{
  ASSERT_TRUE(run.waitMidDownload(least)) << run.output();
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(15000), 4) << run.output();
  // The console says that the job stops, and at the end that it stopped.
  const std::string out = run.out();
  EXPECT_TRUE(has(out, "Interrupted: stopping the job...\n")) << run.output();
  EXPECT_TRUE(out.ends_with("\nStopped.\n")) << run.output();
}
} // namespace

TEST(UpdaterJobTest, freshInstallFetchesTheGameAndWritesManifestAndStatus)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  UpdaterRun run(s, job(s));
  ASSERT_EQ(run.wait(), 0) << run.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  EXPECT_EQ(test_files::read_file(s.file("game.tsp")), s.manifest(1));
  EXPECT_FALSE(std::filesystem::exists(s.file("game_old.tsp")));
  // The status file lists every file of the manifest, each complete once the download is done.
  const std::string status = test_files::read_file(s.file("content/game.blk"));
  size_t blocks = 0, complete = 0;
  for (size_t at = 0; (at = status.find("file{", at)) != std::string::npos; ++at) ++blocks;
  for (size_t at = 0; (at = status.find("status:i=1", at)) != std::string::npos; ++at) ++complete;
  EXPECT_EQ(blocks, sampleGameFiles(UpdaterServices::kGameSize, 1).size()) << status;
  EXPECT_EQ(complete, blocks) << status;
  // The console names the folder the job works on before anything else of the job.
  EXPECT_TRUE(has(run.out(), "\nGame folder: " + s.gameFolder() + "\nStage: UPDATER_DOWNLOADING_TSP\n"))
      << run.output();
  EXPECT_TRUE(has(run.out(), "Stage: UPDATER_DOWNLOADING_TSP")) << run.output();
  EXPECT_TRUE(has(run.out(), "Stage: UPDATER_DOWNLOADING\n")) << run.output();
  EXPECT_TRUE(has(run.out(), "100%")) << run.output();
  // The CDN answer's file address never reaches the downloader.
  EXPECT_TRUE(has(run.err(), "CDN address file:///etc/ ignored")) << run.err();
  EXPECT_EQ(s.web().requests("/launcher/cdn_conf.php").size(), 1u);
}

TEST(UpdaterJobTest, currentFilesNeedOnlyTheFastCheck)
{
  UpdaterServices s;
  install(s);
  const size_t manifests = s.web().requests("/tsitem/get_tsp.php").size();
  const uint64_t served = s.settledWebSeedBytes();
  UpdaterRun run(s, job(s));
  ASSERT_EQ(run.wait(), 0) << run.output();
  EXPECT_TRUE(has(run.out(), "Stage: UPDATER_CHECKING_FAST")) << run.output();
  EXPECT_FALSE(has(run.out(), "Stage: UPDATER_DOWNLOADING")) << run.output();
  EXPECT_EQ(s.web().requests("/tsitem/get_tsp.php").size(), manifests);
  EXPECT_EQ(s.settledWebSeedBytes(), served);
}

TEST(UpdaterJobTest, versionBumpFetchesOnlyChangedPiecesAndKeepsTheOldManifest)
{
  UpdaterServices s;
  install(s);
  ASSERT_TRUE(s.publish(2)) << s.problem;
  const uint64_t before = s.settledWebSeedBytes();
  UpdaterRun run(s, job(s));
  ASSERT_EQ(run.wait(), 0) << run.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(2, &why)) << why;
  EXPECT_EQ(test_files::read_file(s.file("game.tsp")), s.manifest(2));
  EXPECT_EQ(test_files::read_file(s.file("game_old.tsp")), s.manifest(1));
  // The list that marked the game unfinished from the manifest's install on is not taken for an update
  // cut short: the installed files are compared, not all checked, and the list is gone at the end.
  EXPECT_FALSE(has(run.err(), "Already updating, fast update skipped")) << run.err();
  EXPECT_TRUE(has(run.err(), "Creating resume info for updated files...")) << run.err();
  EXPECT_FALSE(std::filesystem::exists(s.file("game.tsp.update")));
  // Version 2 rewrites at most a quarter of the largest pack and adds a file of a thirty-second of
  // the game; the web seed and the peer together need not send more than half the game.
  EXPECT_LT(s.settledWebSeedBytes() - before, UpdaterServices::kGameSize / 2);
}

// A project name with a dot has its manifest under the name with the extension replaced (game.tsp for
// game.beta): the run after the install finds it there, asks the package master for the version, updates
// the game and, cleaning the folder up, keeps that manifest and the previous one.
TEST(UpdaterJobTest, aProjectNameWithADotUpdatesThroughTheManifestTheInstallWrote)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  const std::vector<std::string> args = {"-p", "game.beta", "-f", s.gameFolder(), "-c"};
  {
    UpdaterRun run(s, args);
    ASSERT_EQ(run.wait(), 0) << run.output();
    // Before the install there is no manifest to compare, which is no failure at the package master.
    EXPECT_TRUE(has(run.err(), "no installed manifest " + s.file("game.tsp"))) << run.err();
    EXPECT_FALSE(has(run.err(), "the version check at the package master")) << run.err();
  }
  ASSERT_EQ(test_files::read_file(s.file("game.tsp")), s.manifest(1));
  EXPECT_FALSE(std::filesystem::exists(s.file("game.beta.tsp")));

  ASSERT_TRUE(s.publish(2)) << s.problem;
  const size_t checks = s.web().requests("/tsitem/get_version.php").size();
  UpdaterRun run(s, args);
  ASSERT_EQ(run.wait(), 0) << run.output();
  EXPECT_GT(s.web().requests("/tsitem/get_version.php").size(), checks);
  std::string why;
  EXPECT_TRUE(s.gameMatches(2, &why)) << why;
  EXPECT_EQ(test_files::read_file(s.file("game.tsp")), s.manifest(2));
  EXPECT_EQ(test_files::read_file(s.file("game_old.tsp")), s.manifest(1));
  EXPECT_FALSE(std::filesystem::exists(s.file("game.tsp.update")));
}

TEST(UpdaterJobTest, interruptedDownloadEndsWithFourAndTheNextRunFinishesIt)
{
  // The web seed is slowed down so that the interrupt lands in the middle of the transfer (the
  // download limit does not apply to loopback peers).
  UpdaterServices s(8 << 20, 1000000);
  ASSERT_TRUE(s.publish(1)) << s.problem;
  {
    UpdaterRun run(s, job(s));
    interruptMidDownload(run, 20);
    if (HasFatalFailure()) return;
  }
  std::string why;
  EXPECT_FALSE(s.gameMatches(1, &why));
  // The update marker tells the next run that an update was cut short.
  EXPECT_TRUE(std::filesystem::exists(s.file("game.tsp.update")));
  const uint64_t first = s.settledWebSeedBytes();
  UpdaterRun again(s, job(s));
  ASSERT_EQ(again.wait(), 0) << again.output();
  // With no previous manifest to compare with, the next run has the session check every file.
  EXPECT_TRUE(has(again.err(), "state changed to: checking")) << again.err();
  EXPECT_FALSE(std::filesystem::exists(s.file("game.tsp.update")));
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  // What the first run fetched is kept: both runs together send about one game (the seeder may
  // serve some of it too).
  EXPECT_LT(s.settledWebSeedBytes(), (8u << 20) + (8u << 20) / 4) << first;
  // The resumed download starts at the share already there, not at 0 (pieces the interrupt cut short
  // come again).
  for (const auto &[stage, percents] : stagePercents(again.out()))
    if (stage == "UPDATER_DOWNLOADING")
    {
      ASSERT_FALSE(percents.empty()) << again.out();
      EXPECT_GE(percents.front(), 10) << again.out();
    }
}

TEST(UpdaterJobTest, interruptedUpdateHasTheNextRunCheckEveryFileAndFinishIt)
{
  // Version 1 comes fast from the seeder named as peer; version 2 only from the slowed web seed, so
  // that the interrupt lands in the middle of the update.
  UpdaterServices s(16 << 20, 300000);
  install(s, true);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(s.publish(2)) << s.problem;
  {
    UpdaterRun run(s, job(s));
    interruptMidDownload(run);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(std::filesystem::exists(s.file("game.tsp.update")));
  UpdaterRun again(s, job(s, fromPeer(s)));
  ASSERT_EQ(again.wait(), 0) << again.output();
  // The marker of the cut update means the files are part old, part new: the fast comparison of the
  // two manifests cannot be trusted.
  EXPECT_TRUE(has(again.out() + again.err(),
                  "Already updating, fast update skipped, full files check must be performed"))
      << again.output();
  EXPECT_FALSE(std::filesystem::exists(s.file("game.tsp.update")));
  std::string why;
  EXPECT_TRUE(s.gameMatches(2, &why)) << why;
  EXPECT_EQ(test_files::read_file(s.file("game.tsp")), s.manifest(2));
}

// Ctrl+C while the package master holds the file list: the stop aborts the request, which is the
// stop, not an error of the job. A stop during the update sequence ends it with exit code 4 (3 is a
// stop before the sequence began), "Stopped." and no error line.
TEST(UpdaterJobTest, interruptedWhileThePackageMasterHoldsTheFileListEndsWithFourAndNoError)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  TestGate held;
  s.web().reply("/tsitem/get_tsp.php", {.status = 503, .gate = held});
  UpdaterRun run(s, job(s));
  ASSERT_TRUE(held.waitArrived(30000)) << run.output();
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(15000), 4) << run.output();
  const std::string out = run.out();
  EXPECT_TRUE(out.ends_with("\nStopped.\n")) << run.output();
  EXPECT_FALSE(has(run.err(), "Error:")) << run.output();
  EXPECT_FALSE(has(out, "An error occured")) << run.output();
  EXPECT_FALSE(std::filesystem::exists(s.file("game.tsp")));
}

// A run with clear on (-c) repairs a game whose fast check fails and has a file that is not the
// game's; version 2 is published while the repair downloads (the package master names version 1 to the
// run's first check, version 2 to every later one). The check after the repair finds it: the job starts
// over in the same process with its own arguments, installs version 2 and removes the stray file, and
// the command ends with that run's exit code once it has ended.
TEST(UpdaterJobTest, aVersionPublishedDuringARepairIsInstalledBeforeTheCommandEnds)
{
  UpdaterServices s;
  install(s);
  if (HasFatalFailure()) return;
  std::filesystem::remove(s.file(sampleGameFiles(UpdaterServices::kGameSize, 1).front().path));
  test_files::write_file(s.file("stray.txt"), "not the game's");
  ASSERT_TRUE(s.publish(2)) << s.problem;
  s.web().sequence("/tsitem/get_version.php", {{.body = "1\n"}, {.body = "2\n"}});
  const size_t checked = s.web().requests("/tsitem/get_version.php").size();

  UpdaterRun run(s, job(s, {"-c"}));
  ASSERT_EQ(run.wait(), 0) << run.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(2, &why)) << why;
  EXPECT_EQ(test_files::read_file(s.file("game.tsp")), s.manifest(2));
  EXPECT_FALSE(std::filesystem::exists(s.file("stray.txt")));
  const std::string out = run.out();
  const std::string again = "A newer version was published during the update: the job starts over\n";
  EXPECT_TRUE(has(out, again)) << run.output();
  EXPECT_EQ(out.find(again), out.rfind(again)) << run.output();
  EXPECT_TRUE(has(out.substr(out.find(again)), "Stage: UPDATER_PURIFYING")) << run.output();
  // The repair's two checks, and the check of the run that started over.
  EXPECT_EQ(s.web().requests("/tsitem/get_version.php").size(), checked + 3);
  EXPECT_FALSE(has(run.err(), "Error:")) << run.output();
}

TEST(UpdaterJobTest, seedingGoesOnUntilInterruptedAndEndsWithZero)
{
  UpdaterServices s;
  install(s);
  UpdaterRun run(s, job(s, {"--seed"}));
  ASSERT_TRUE(run.waitFor("Stage: UPDATER_SEEDING")) << run.output();
  EXPECT_EQ(run.wait(2000), -1) << "seeding ended by itself: " << run.output();
  // The check's bar ended at 100 %; seeding has no percentage, never a drop to 0 %.
  const auto stages = stagePercents(run.out());
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.back().first, "UPDATER_SEEDING") << run.out();
  EXPECT_TRUE(stages.back().second.empty()) << run.out();
  UpdaterRun seeding(s, job(s, {"--seed"}));
  ASSERT_TRUE(seeding.waitFor("Stage: UPDATER_SEEDING")) << seeding.output();
  seeding.signal(SIGINT);
  EXPECT_EQ(seeding.wait(15000), 0) << seeding.output();
}

// The CDN configuration fails, cannot be read or names an error status of its own: the job still
// completes from the peer named on its command line. A request that failed and an answer that is no
// configuration are the one error line of the run, with why; the service's own status is logged.
TEST(UpdaterJobTest, cdnFailureStillCompletesFromAForcedPeer)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  struct Case
  {
    TestHttpReply answer;
    std::string error; // the run's one error line holds this; empty: no error line
  };
  const Case cases[] = {
      {{.status = 500, .body = "down"}, "Error: UPDATER_ERROR_HTTP: an HTTP request failed ("},
      {{.body = "garbage"},
       "Error: UPDATER_ERROR_HTTP: an HTTP request failed (the CDN configuration at 127.0.0.1:" +
           std::to_string(s.web().port()) +
           " could not be read: the answer is not a JSON object (it begins with \"garbage\"))"},
      {{.body = R"({"status":"BUSY","error":"maintenance"})"}, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.answer.body);
    std::filesystem::remove_all(s.gameFolder());
    std::filesystem::create_directories(s.gameFolder());
    s.cdnAnswer(c.answer);
    UpdaterRun run(s, job(s, {"-pp", "127.0.0.1:" + std::to_string(s.peerPort())}));
    ASSERT_EQ(run.wait(), 0) << run.output();
    std::string why;
    EXPECT_TRUE(s.gameMatches(1, &why)) << why;
    EXPECT_EQ(s.settledWebSeedBytes(), 0u);
    const std::string err = run.err();
    size_t lines = 0;
    for (size_t at = err.find("Error: "); at != std::string::npos; at = err.find("Error: ", at + 1)) lines++;
    EXPECT_EQ(lines, c.error.empty() ? 0u : 1u) << run.output();
    if (!c.error.empty())
    {
      EXPECT_TRUE(has(err, c.error)) << run.output();
    }
  }
}

TEST(UpdaterJobTest, purifyKeepsListedFilesAndUninstallRemovesTheGame)
{
  UpdaterServices s;
  install(s);
  std::filesystem::create_directories(s.file("mods"));
  test_files::write_file(s.file("mods/alien.txt"), "not ours");
  test_files::write_file(s.file("user.cfg"), "keep me");
  UpdaterRun purify(s, job(s, {"-c", "-cc", "user.cfg"}));
  ASSERT_EQ(purify.wait(), 0) << purify.output();
  EXPECT_FALSE(std::filesystem::exists(s.file("mods/alien.txt")));
  EXPECT_EQ(test_files::read_file(s.file("user.cfg")), "keep me");
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;

  UpdaterRun uninstall(s, job(s, {"-un"}));
  ASSERT_EQ(uninstall.wait(), 0) << uninstall.output();
  EXPECT_TRUE(has(uninstall.out(), "Stage: UPDATER_UNINSTALLING")) << uninstall.output();
  for (const SampleFile &f : sampleGameFiles(UpdaterServices::kGameSize, 1))
    EXPECT_FALSE(std::filesystem::exists(s.file(f.path))) << f.path;
  EXPECT_FALSE(std::filesystem::exists(s.file(".obsolete")));
}

// A manifest the package master serves broken is refused before anything installed is touched: the
// installed manifest and the previous one stay, also after a second bad download in a row.
TEST(UpdaterJobTest, badManifestIsRefusedAndTheInstalledManifestsStay)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  std::string noVersion = s.manifest(1);
  noVersion.replace(noVersion.find("7:version1:1"), 12, "7:version0:");
  std::string noProject = s.manifest(1);
  noProject.replace(noProject.find("7:project4:game"), 15, "7:project0:");
  struct Case
  {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"not bencode", "<html>maintenance</html>"},
      {"cut short", s.manifest(1).substr(0, 200)},
      {"empty version", noVersion},
      {"empty project", noProject},
      // The torrent parser would refuse it: taken as it is, it ended the program.
      {"no piece hashes", withoutPieces(s.manifest(1))},
  };
  // Installed: version 0 with its predecessor.
  test_files::write_file(s.file("game.tsp"), "installed manifest");
  test_files::write_file(s.file("game_old.tsp"), "previous manifest");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    s.serveManifest(c.bytes);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
      UpdaterRun run(s, job(s));
      EXPECT_EQ(run.wait(), 4) << run.output();
      EXPECT_TRUE(has(run.out(), ".tsp file format error")) << run.output();
      EXPECT_TRUE(has(run.err(), "Error: UPDATER_ERROR_UPDATE")) << run.output();
      EXPECT_EQ(test_files::read_file(s.file("game.tsp")), "installed manifest");
      EXPECT_EQ(test_files::read_file(s.file("game_old.tsp")), "previous manifest");
    }
  }
  EXPECT_EQ(s.settledWebSeedBytes(), 0u) << "nothing is downloaded after a refused manifest";
}

// An installed manifest without piece hashes (the torrent parser refuses it) ends the uninstall with 4,
// and leaves the game as it is.
TEST(UpdaterJobTest, anInstalledManifestTheTorrentParserRefusesEndsTheUninstallWithFour)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  const std::string broken = withoutPieces(s.manifest(1));
  std::filesystem::copy(s.publishedFolder(1), s.gameFolder(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  test_files::write_file(s.file("game.tsp"), broken);
  UpdaterRun run(s, job(s, {"-un", "-nu", "-nr", "-nv"}));
  EXPECT_EQ(run.wait(), 4) << run.output();
  EXPECT_TRUE(has(run.err(), "No pieces entry found")) << run.output();
  EXPECT_EQ(test_files::read_file(s.file("game.tsp")), broken);
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
}

// A manifest whose file paths would lead out of the game folder is refused as it arrives: a fresh
// install writes nothing, and once the package master serves a good manifest of the same version the
// next run installs the game.
TEST(UpdaterJobTest, unsafeManifestIsNeverInstalledAndTheNextRunInstallsTheGoodOne)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  std::string unsafe = s.manifest(1);
  const size_t path = unsafe.find("4:pathl");
  ASSERT_NE(path, std::string::npos);
  unsafe.insert(path + 7, "2:.."); // the first file's path begins with ".."
  s.serveManifest(unsafe);
  {
    UpdaterRun run(s, job(s));
    EXPECT_EQ(run.wait(), 4) << run.output();
    EXPECT_TRUE(has(run.err(), "Unsafe path found for file #0 ../")) << run.output();
    EXPECT_TRUE(has(run.err(), "Error: UPDATER_ERROR_UPDATE")) << run.output();
    EXPECT_FALSE(std::filesystem::exists(s.file("game.tsp")));
    EXPECT_FALSE(std::filesystem::exists(s.file("game_old.tsp")));
  }
  s.serveManifest(s.manifest(1));
  UpdaterRun again(s, job(s));
  ASSERT_EQ(again.wait(), 0) << again.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
}

// An installed manifest the downloader cannot read (put there by hand, or by an earlier build) makes
// each action fail to start: the check and then the update both report the bad manifest, and the job
// ends instead of waiting for an action that never began.
TEST(UpdaterJobTest, installedManifestTheDownloaderRefusesEndsTheJobWithItsError)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  std::string unsafe = s.manifest(1);
  unsafe.insert(unsafe.find("4:pathl") + 7, "2:..");
  test_files::write_file(s.file("game.tsp"), unsafe);
  UpdaterRun run(s, job(s));
  EXPECT_EQ(run.wait(30000), 4) << run.output();
  EXPECT_TRUE(has(run.err(), "Delete uninited action \"Fast files check\"")) << run.output();
  EXPECT_TRUE(has(run.err(), "Delete uninited action \"Files update\"")) << run.output();
  EXPECT_TRUE(has(run.err(), "Error: UPDATER_ERROR_TSP: the manifest is missing or invalid\n"))
      << run.output();
  EXPECT_EQ(test_files::read_file(s.file("game.tsp")), unsafe);
}

// What the package services send cannot reach beyond the game folder or the network: a resource
// patch naming folders outside the game is refused, and the CDN answer's file addresses are dropped.
TEST(UpdaterJobTest, downloadedManifestAndCdnAnswerStayInsideTheGameAndTheNetwork)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  const std::string outside = s.dir().file("Games/outside");
  std::filesystem::create_directories(outside);
  test_files::write_file(outside + "/res.txt", "not the game's");
  std::string manifest = s.manifest(1);
  const std::string project = "7:project4:game";
  manifest.insert(manifest.find(project) + project.size(),
                  "8:respatchld7:foldersl10:../outside4:/etce5:patch3:xyzee");
  s.serveManifest(manifest);
  s.cdnAnswer(
      {.body = R"({"status":"OK","trackers":["file:///etc/passwd"],"seeds":[{"url":"file:///etc/"}]})",
       .contentType = "application/json"});

  UpdaterRun run(s, job(s));
  ASSERT_TRUE(run.waitFor("CDN address file:///etc/ ignored")) << run.output();
  run.signal(SIGINT);
  const int code = run.wait();
  // 3 when the stop came before the download began, 4 once it had, 0 when it was done by then.
  EXPECT_TRUE(code == 3 || code == 4 || code == 0) << code << run.output();
  EXPECT_TRUE(has(run.out(), "Resource patch folder ../outside refused")) << run.output();
  EXPECT_TRUE(has(run.out(), "Resource patch folder /etc refused")) << run.output();
  EXPECT_TRUE(has(run.err(), "CDN address file:///etc/passwd ignored")) << run.output();
  EXPECT_EQ(test_files::read_file(outside + "/res.txt"), "not the game's");
  EXPECT_EQ(test_files::read_file(s.file("game.tsp")), manifest);
}

// A game folder on a volume too small for the game: the download fails with the disk-space error,
// which names the file and says why, the installed manifest stays readable, and once there is room a
// later run completes.
TEST(UpdaterJobTest, fullDiskEndsWithTheDiskSpaceErrorAndALaterRunCompletes)
{
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small volume needs root";
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  ASSERT_EQ(mount("tmpfs", s.gameFolder().c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  struct Unmount
  {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{s.gameFolder()};

  UpdaterRun run(s, job(s));
  EXPECT_EQ(run.wait(), 4) << run.output();
  EXPECT_TRUE(has(run.err(), "Error: UPDATER_ERROR_DISK_SPACE")) << run.output();
  // What could not be written, and why.
  EXPECT_TRUE(has(run.err(), "Error: UPDATER_ERROR_DISK_SPACE: the disk is full (the file " + s.gameFolder() + "/"))
      << run.output();
  EXPECT_TRUE(has(run.err(), " could not be written: No space left on device)")) << run.output();
  TsdTspData tsp;
  EXPECT_TRUE(tsdParseTsp(test_files::read_file(s.file("game.tsp")), tsp, 0)) << "the manifest is whole";

  ASSERT_EQ(mount("tmpfs", s.gameFolder().c_str(), "tmpfs", MS_REMOUNT, "size=32m"), 0) << strerror(errno);
  UpdaterRun again(s, job(s));
  ASSERT_EQ(again.wait(), 0) << again.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
}

// A download whose only source fails says why it waits, on the console and in the log, within the
// report interval (shortened here): a web seed that sends bytes failing their hash, one that
// redirects off the web. A good peer that joins later completes the job.
TEST(UpdaterJobTest, aDownloadWhoseSourcesFailSaysWhyAndAPeerJoiningLaterCompletesIt)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  s.extraEnvironment = {"VORNAK_DOWNLOAD_REPORT_INTERVAL=2"};
  struct Case
  {
    const char *name;
    std::function<TestHttpReply(const SampleFile &, const std::string &)> reply;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"corrupt bytes",
       [](const SampleFile &f, const std::string &)
       { return TestHttpReply{.body = std::string(f.size, 'x'), .contentType = "application/octet-stream"}; },
       {"pieces failed their hash check", "failed: peer banned"}},
      {"a redirect off the web",
       [](const SampleFile &, const std::string &) {
         return TestHttpReply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}};
       },
       {"a web seed's redirect to file:// was refused: unsupported URL protocol"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(s.gameFolder());
    std::filesystem::create_directories(s.gameFolder());
    TestHttpServer seed;
    serveGameFiles(seed, c.reply);
    s.onlyWebSeed(seed.url("/"));
    UpdaterRun run(s, job(s));
    for (const std::string &reason : c.reasons)
      EXPECT_TRUE(run.waitFor(reason, kTestProgramWaitMs)) << reason << run.output();
    // The console says it too, not only the log (which gets the report first).
    EXPECT_TRUE(testWaitFor(kTestWaitMs, [&]
                            { return has(run.out(), "No new data for ") && has(run.out(), c.reasons[0]); }))
        << run.output();
    const int port = listenPort(run);
    ASSERT_GT(port, 0) << run.output();
    TestTempDir peerDir;
    TestBtPeer late(
        s.dir().file("v1.torrent"), std::filesystem::path(s.publishedFolder(1)).parent_path(), peerDir.path(),
        {.tracker = "", .connectTo = {"127.0.0.1:" + std::to_string(port)}, .address = "127.0.0.3"});
    ASSERT_EQ(run.wait(), 0) << run.output() << late.log();
    std::string why;
    EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  }
}

// A web seed that refuses every connection is named, with why, in the report of a download that
// gets no data; the interrupted job says that it stopped.
TEST(UpdaterJobTest, aWebSeedThatRefusesConnectionsIsNamedWhenTheDownloadWaits)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  s.extraEnvironment = {"VORNAK_DOWNLOAD_REPORT_INTERVAL=2"};
  TestRefusedPort closed;
  ASSERT_GT(closed.port(), 0);
  s.onlyWebSeed(closed.url("/"));
  UpdaterRun run(s, job(s));
  // The downloader asks the seed for the game under <project>/<version>/.
  const std::string named =
      "web seed " + closed.url("/game/1/") + " failed: couldn't connect (Connection refused)";
  // The job starts, asks for its manifest and sources and finds the seed refused before its first report:
  // on a loaded machine that takes as long as a program run, and so may the stop that follows.
  EXPECT_TRUE(testWaitFor(kTestProgramWaitMs,
                          [&] { return has(run.out(), "No new data for ") && has(run.out(), named); }))
      << run.output();
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(kTestProgramWaitMs), 4) << run.output();
}

// A web seed that redirects to another address (a mirror on another port) is followed for every
// file, and the mirror serves the whole game.
TEST(UpdaterJobTest, aWebSeedRedirectingToAMirrorIsFollowed)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  TestHttpServer seed;
  serveGameFiles(seed,
                 [&](const SampleFile &, const std::string &path) {
                   return TestHttpReply{.status = 302, .headers = {{"Location", s.webSeedUrl(path)}}};
                 });
  s.onlyWebSeed(seed.url("/"));
  UpdaterRun run(s, job(s));
  ASSERT_EQ(run.wait(), 0) << run.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  EXPECT_TRUE(has(run.err(), "Web seed redirected to http://127.0.0.1:")) << run.output();
  EXPECT_GE(s.settledWebSeedBytes(), UpdaterServices::kGameSize * 3 / 4);
}

// No request of the job waits without bound, nor takes an answer of any size: a mirror that stops
// sending the manifest ends each attempt once the low-speed time (shortened here) has passed, and a
// manifest beyond the cap (a sparse file of 300 MiB) is refused as soon as its length is announced.
// Either way the job ends with the manifest download's error.
TEST(UpdaterJobTest, aStalledOrOversizedManifestEndsTheJobWithTheDownloadError)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  s.extraEnvironment = {"VORNAK_HTTP_LOW_SPEED_TIME=1"};
  const std::string big = std::filesystem::path(s.publishedFolder(1)).parent_path().parent_path() / "big.tsp";
  {
    std::ofstream(big).put('d');
    std::filesystem::resize_file(big, uint64_t(300) << 20);
  }
  struct Case
  {
    const char *name;
    std::function<void()> serve;
    std::string logLine;
  };
  const Case cases[] = {
      {"stalled", [&] { s.web().reply("/mirror/game.tsp", {.body = s.manifest(1), .stallAfter = 100}); },
       "Error code = 28"},
      {"oversized",
       [&]
       {
         s.web().reply("/tsitem/get_tsp.php",
                       {.body = testMd5Hex(s.manifest(1)) + "\n" + s.webSeedUrl("/big.tsp") + "\n"});
       },
       "is larger than 268435456 bytes, refused"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    s.serveManifest(s.manifest(1));
    c.serve();
    UpdaterRun run(s, job(s));
    EXPECT_EQ(run.wait(30000), 4) << run.output();
    EXPECT_TRUE(has(run.err(), c.logLine)) << run.output();
    EXPECT_TRUE(has(run.err(), "Error: UPDATER_ERROR_TSP_DOWNLOAD")) << run.output();
    // The console names the package master that was asked.
    EXPECT_TRUE(has(run.out(), "An error occured: the manifest could not be downloaded from 127.0.0.1:" +
                                   std::to_string(s.web().port()) + " ("))
        << run.output();
    EXPECT_FALSE(std::filesystem::exists(s.file("game.tsp")));
  }
}

// Two jobs on one game folder started together run one after the other: the second says that it
// waits, then finds the game current, so the game is fetched once. A job stopped while it waits ends
// with 3. The test holds the folder's lock itself at first, as a job that has not ended would, so
// every job meets a held lock however slowly it starts on a loaded machine. Each job has a runtime
// folder of its own (a cron job beside a desktop session, or sudo): the lock is the folder's.
TEST(UpdaterJobTest, twoJobsOnOneGameFolderRunOneAfterTheOther)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  InstanceLock other;
  ASSERT_EQ(other.acquireFolder(s.gameFolder()), InstanceLock::Acquired);
  const auto runtime = [&](const std::string &name)
  {
    const std::string folder = s.dir().file(name);
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return std::vector<std::string>{"XDG_RUNTIME_DIR=" + folder};
  };
  UpdaterRun a(s, job(s), runtime("run-a")), b(s, job(s), runtime("run-b"));
  const std::string waiting = "Another update job works on " + s.gameFolder() + ", waiting for it to end...";
  {
    UpdaterRun stopped(s, job(s), runtime("run-stopped"));
    ASSERT_TRUE(stopped.waitFor(waiting)) << stopped.output();
    stopped.signal(SIGINT);
    EXPECT_EQ(stopped.wait(15000), 3) << stopped.output();
  }
  ASSERT_TRUE(a.waitFor(waiting)) << a.output();
  ASSERT_TRUE(b.waitFor(waiting)) << b.output();
  other.release();
  EXPECT_EQ(a.wait(), 0) << a.output();
  EXPECT_EQ(b.wait(), 0) << b.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  EXPECT_NE(has(a.out(), "Stage: UPDATER_DOWNLOADING\n"), has(b.out(), "Stage: UPDATER_DOWNLOADING\n"))
      << "one job fetches the game, the other finds it current\n"
      << a.output() << b.output();
  EXPECT_LT(s.settledWebSeedBytes(), UpdaterServices::kGameSize * 3 / 2);
}

// With the game folder at the home folder, its files are not the game's alone: an uninstall and the
// stopping of the programs that run from it are refused, and the refusal is the run's one error, with
// its reason, on the console and to the callback. The uninstall said "1 files won't be removed" and no
// error, and an install failed with UPDATER_ERROR_EXE_RUNNING although nothing ran.
TEST(UpdaterJobTest, aGameFolderAtTheHomeFolderIsRefusedWithOneErrorThatSaysWhy)
{
  struct Case
  {
    const char *name;
    bool installed;
    std::vector<std::string> more;
    const char *refused;
  } cases[] = {
      {"uninstall", true, {"-un"}, "refusing to remove files from "},
      {"install", false, {}, "refusing to stop programs running from "},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    UpdaterServices s;
    if (c.installed)
      install(s);
    else
      ASSERT_TRUE(s.publish(1)) << s.problem;
    const std::string home = s.gameFolder();
    test_files::write_file(home + "/diary.txt", "mine");
    UpdaterRun run(s, job(s, c.more), {"HOME=" + home});
    EXPECT_EQ(run.wait(), 4) << run.output();
    const std::string reason =
        "the update could not be completed (" + std::string(c.refused) + home + ": " + home + " is the home folder)";
    EXPECT_TRUE(has(run.err(), "Error: UPDATER_ERROR: " + reason + "\n")) << run.output();
    EXPECT_TRUE(has(run.out(), "An error occured: " + reason + "\n")) << run.output();
    size_t errorLines = 0;
    std::istringstream lines(run.err());
    for (std::string line; std::getline(lines, line);) errorLines += line.rfind("Error: ", 0) == 0;
    EXPECT_EQ(errorLines, 1u) << run.output();
    EXPECT_FALSE(has(run.out(), "won't be removed")) << run.output();
    EXPECT_FALSE(has(run.err(), "UPDATER_ERROR_EXE_RUNNING")) << run.output();
    EXPECT_EQ(test_files::read_file(home + "/diary.txt"), "mine");
  }
}

// A user who may only read the game folder held its owner's jobs waiting for good with a flock on the
// folder ("setpriv --reuid=65534 flock -x <game> sleep 600": "Another update job works on ...,
// waiting" until the job was killed). Its flock holds nothing back now, it cannot take the job's lock
// file either, and the job installs the game at once and leaves no lock file behind.
TEST(UpdaterJobTest, aUserWhoMayOnlyReadTheGameFolderCannotHoldTheJobBack)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  for (const std::string &folder : {s.dir().path(), s.dir().file("Games"), s.gameFolder()})
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
  const std::vector<std::string> asOther = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const auto asOtherUser = [&](std::vector<std::string> command)
  {
    command.insert(command.begin(), asOther.begin(), asOther.end());
    return command;
  };
  TestChildProcess holder;
  ASSERT_TRUE(holder.start(asOtherUser({"flock", "-x", s.gameFolder(), "sleep", "600"}), s.dir().file("flock.log")));
  // Holding it: a shared flock of the test's own is refused (and given back at once when it is not).
  const int folder = open(s.gameFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_TRUE(testWaitFor(kTestWaitMs,
                          [&]
                          {
                            if (flock(folder, LOCK_SH | LOCK_NB) != 0) return true;
                            flock(folder, LOCK_UN);
                            return false;
                          }));
  close(folder);
  const std::string lockFile = s.gameFolder() + "/" + kTsFolderLockFile;
  EXPECT_NE(testRunProgram(asOtherUser({"flock", "-n", "-x", lockFile, "true"})), 0);

  UpdaterRun run(s, job(s));
  EXPECT_EQ(run.wait(), 0) << run.output();
  EXPECT_FALSE(has(run.out() + run.err(), "Another update job works on")) << run.output();
  std::string why;
  EXPECT_TRUE(s.gameMatches(1, &why)) << why;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(lockFile))) << "the lock file goes with the job";
  EXPECT_TRUE(holder.running());
}

// The percentages of every stage only grow, and the download's last one is 100: the end of the
// transfer is no new start, nor is the seeding the project passes through on its way to the stop (no
// seeding stage without --seed). The slowed web seed makes the download last long enough for several.
TEST(UpdaterJobTest, thePercentageOfAStageNeverGoesBackAndTheDownloadEndsAtAHundred)
{
  UpdaterServices s(8 << 20, 1000000);
  ASSERT_TRUE(s.publish(1)) << s.problem;
  UpdaterRun run(s, job(s));
  ASSERT_EQ(run.wait(), 0) << run.output();
  bool downloaded = false;
  for (const auto &[stage, percents] : stagePercents(run.out()))
  {
    EXPECT_NE(stage, "UPDATER_SEEDING") << "a job without --seed does not seed\n" << run.out();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << stage << "\n" << run.out();
    if (stage != "UPDATER_DOWNLOADING") continue;
    downloaded = true;
    EXPECT_GE(percents.size(), 3u) << run.out(); // 0, some on the way, 100
    EXPECT_TRUE(!percents.empty() && percents.back() == 100) << run.out();
  }
  EXPECT_TRUE(downloaded) << run.out();
}

// The CDN configuration refuses (valid JSON, status not OK): no web seed, no tracker, and the seeder of
// the published version is not named. The updater command waits, since a person may wait for peers, and
// its report of the download that gets no data says why there is no source. Given --source_wait, the
// same download gives up after that many seconds, names the wait and the refusal, and ends 4 with the
// game marked unfinished.
TEST(UpdaterJobTest, aDownloadWithoutAnySourceSaysWhyAndGivesUpOnlyWhenToldTo)
{
  UpdaterServices s;
  ASSERT_TRUE(s.publish(1)) << s.problem;
  s.extraEnvironment = {"VORNAK_DOWNLOAD_REPORT_INTERVAL=2"};
  s.cdnAnswer({.body = R"({"status":"ERROR","error":"maintenance"})", .contentType = "application/json"});
  const std::string refusal = "the CDN configuration answered: maintenance (ERROR)";
  {
    UpdaterRun run(s, job(s));
    EXPECT_TRUE(testWaitFor(kTestProgramWaitMs,
                            [&] { return has(run.out(), "No new data for ") && has(run.out(), "; " + refusal); }))
        << run.output();
    EXPECT_EQ(run.wait(3000), -1) << "the download did not wait\n" << run.output();
  }
  UpdaterRun run(s, job(s, {"--source_wait", "3"}));
  EXPECT_EQ(run.wait(kTestProgramWaitMs), 4) << run.output();
  EXPECT_TRUE(has(run.err(), "Error: UPDATER_ERROR: the update could not be completed (the download has had no "
                             "source (no peer, no web seed, no tracker answer) for 3 s: " +
                                 refusal + ")"))
      << run.output();
  EXPECT_TRUE(std::filesystem::exists(s.file("game.tsp.update"))) << run.output();
}
