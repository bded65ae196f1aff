// The downloader's session against real counterparts on loopback: a python3-libtorrent seeder reached
// as a forced peer, a second peer that finds us through opentracker, and nginx as a web seed.
#include "support/bt/TestBtPeer.h"
#include "support/bt/TestOpenTracker.h"
#include "support/downloader/TestAlertWait.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/net/TestNginx.h"
#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "support/testWait.h"
#include "tessor2/downloader/TsdAlertDispatcher.h"
#include "tessor2/downloader/TsdLoader.h"

#include <gtest/gtest.h>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace
{
// A small game: a binary file over several pieces and a text file in a sub-folder.
void makeGame(const std::string &folder)
{
  std::filesystem::create_directories(folder + "/sub");
  std::mt19937 random(7);
  std::string bytes(300000, 0);
  for (char &c : bytes) c = char(random());
  std::ofstream(folder + "/a.bin", std::ios::binary) << bytes;
  std::ofstream(folder + "/sub/b.txt") << "readme\n";
}

bool sameFiles(const std::string &a, const std::string &b)
{
  for (const char *file : {"a.bin", "sub/b.txt"})
    if (test_files::read_file(a + "/" + file) != test_files::read_file(b + "/" + file) || test_files::read_file(a + "/" + file).empty())
      return false;
  return true;
}

bool hasOurPeerId(const std::vector<std::string> &ids)
{
  return std::any_of(ids.begin(), ids.end(), [](const std::string &id) { return id.rfind("-ts3310-", 0) == 0; });
}

bool isSeeding(const TsdAlert &a)
{
  return a.is<lt::state_changed_alert>() && a.state == lt::torrent_status::seeding;
}

class SessionPeersTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    makeGame(dir.file("seed/game"));
    torrentFile = dir.file("game.torrent");
    ASSERT_TRUE(TestBtPeer::makeTorrent(dir.file("seed/game"), torrentFile));
    info = std::make_shared<lt::torrent_info>(torrentFile);
    std::string error;
    session = loader->getSession(&error);
    ASSERT_NE(session, nullptr) << error;
    alerts = loader->alerts()->subscribe(info->info_hashes());
    ASSERT_NE(alerts, nullptr);
  }

  lt::torrent_handle add(const std::string &savePath, const std::vector<std::string> &trackers = {},
                         const std::vector<std::string> &webSeeds = {})
  {
    lt::add_torrent_params params;
    params.ti = info;
    params.save_path = savePath;
    params.trackers = trackers;
    params.url_seeds = webSeeds;
    return session->add_torrent(params);
  }

  // Waits until the torrent seeds and its data is written out (a piece counts as had once hashed,
  // possibly before its last write reached the file).
  bool completeOnDisk(const lt::torrent_handle &handle)
  {
    if (!testWaitForAlert(*alerts, kTransferMs, isSeeding)) return false;
    handle.flush_cache();
    return testWaitForAlert(*alerts, kTransferMs, [](const TsdAlert &a) { return a.is<lt::cache_flushed_alert>(); });
  }

  std::string infoHashHex() const
  {
    std::ostringstream hex;
    hex << info->info_hashes().v1;
    return hex.str();
  }

  TestLoaderScope scope;
  std::unique_ptr<TsdLoader> loader = scope.makeTransferLoader();
  TestTempDir dir;
  std::string torrentFile;
  std::shared_ptr<lt::torrent_info> info;
  lt::session *session = nullptr;
  std::shared_ptr<TsdAlertQueue> alerts;
};

TEST_F(SessionPeersTest, downloadsFromAForcedPeerThatSeesOurPeerId)
{
  TestBtPeer seeder(torrentFile, dir.file("seed"), dir.path());
  ASSERT_TRUE(seeder.ok()) << seeder.log();
  ASSERT_TRUE(seeder.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; })) << seeder.log();

  lt::torrent_handle handle = add(dir.file("leech"));
  loader->addForcedPeer("127.0.0.1", uint16_t(seeder.port()));
  const TsdEndpointSet peers = loader->forcedPeers();
  ASSERT_EQ(peers.size(), 1u);
  for (const TsdEndpoint &peer : peers) handle.connect_peer(peer);

  ASSERT_TRUE(completeOnDisk(handle)) << seeder.log();
  EXPECT_TRUE(sameFiles(dir.file("seed/game"), dir.file("leech/game")));
  // The peer rewrites its status every 50 ms: our id may show in the next one.
  EXPECT_TRUE(seeder.waitUntil(5000, [](const TestBtPeer::Status &s) { return hasOurPeerId(s.seenIds); }))
    << seeder.log();
  TsdSessionStats stats{};
  ASSERT_TRUE(loader->getStats(&stats));
  EXPECT_GE(stats.payloadDownloaded, 300000);
}

TEST_F(SessionPeersTest, aSecondPeerFindsUsThroughTheTrackerAlone)
{
  TestOpenTracker tracker({infoHashHex()});
  ASSERT_TRUE(tracker.ok()) << tracker.log();
  // We seed the complete game and announce it.
  add(dir.file("seed"), {tracker.announceUrl()});
  ASSERT_TRUE(testWaitForAlert(*alerts, kTransferMs, [](const TsdAlert &a) { return a.is<lt::tracker_reply_alert>(); }));

  // The other peer knows only the tracker. It uses its own loopback address: the tracker also hands
  // us our own address, and having connected to itself our session bans 127.0.0.1.
  TestBtPeer::Options options;
  options.tracker = tracker.announceUrl();
  options.address = "127.0.0.2";
  TestBtPeer leecher(torrentFile, dir.file("leech"), dir.path(), options);
  ASSERT_TRUE(leecher.ok()) << leecher.log();
  EXPECT_TRUE(leecher.waitUntil(kTransferMs, [](const TestBtPeer::Status &s) { return s.finished; }))
    << leecher.log() << tracker.log();
  EXPECT_TRUE(sameFiles(dir.file("seed/game"), dir.file("leech/game")));
  EXPECT_TRUE(leecher.waitUntil(5000, [](const TestBtPeer::Status &s) { return hasOurPeerId(s.seenIds); }))
    << leecher.log();
}

TEST_F(SessionPeersTest, webSeedRequestsCarryOurUserAgent)
{
  TestNginx web(true);
  ASSERT_TRUE(web.ok()) << web.log();
  std::filesystem::create_directories(web.root() + "/seed");
  std::filesystem::copy(dir.file("seed/game"), web.root() + "/seed/game", std::filesystem::copy_options::recursive);

  // The seed URL ends with '/': the torrent's name and the file's path follow it.
  lt::torrent_handle handle = add(dir.file("leech"), {}, {web.url("/seed/")});
  ASSERT_TRUE(completeOnDisk(handle)) << web.log();
  EXPECT_TRUE(sameFiles(dir.file("seed/game"), dir.file("leech/game")));
  // nginx logs a request once it has sent the answer, which the session may have taken in by then.
  std::string log;
  EXPECT_TRUE(testWaitFor(
      kTestWaitMs, [&] { return (log = web.accessLog()).find("GET /seed/game/a.bin") != std::string::npos; }))
      << log;
  EXPECT_NE(log.find("\"tsload/3.3.1\""), std::string::npos) << log;
}
} // namespace
