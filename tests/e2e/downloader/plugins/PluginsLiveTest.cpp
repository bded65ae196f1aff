// The torrent plug-ins on a live download: two nginx web seeds on two loopback hosts, each sending at
// its own limited rate, feed one download; the statistics plug-in reports each host's speed to a
// loopback statsd listener and the peer balancer logs the rates it measured.
#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"
#include "gameLibs/statsd/statsd.h"
#include "support/bt/TestManifest.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/downloader/TestReports.h"
#include "support/net/TestChildProcess.h"
#include "support/net/TestNginx.h"
#include "support/net/TestTempDir.h"
#include "support/net/UdpReceiver.h"
#include "support/testWait.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdProject.h"
#include "tessor2/downloader/TsdTorrentProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>

namespace
{
constexpr int kWaitMs = 30000;
// One tick of the session stands for this many seconds of the plug-ins: their minute passes in three.
constexpr int kSecondsPerTick = 20;
constexpr int kSlowRate = 200 * 1024;
constexpr int kFastRate = 800 * 1024;

// The game: a file large enough to keep both seeds busy for several seconds at their rates, and a small
// one (a torrent of one file would be a single-file torrent, served at another URL).
void makeGame(const std::string &dir)
{
  std::filesystem::create_directories(dir + "/game");
  std::mt19937 random(7);
  std::string bytes(24 << 20, 0);
  for (char &c : bytes) c = char(random());
  std::ofstream(dir + "/game/data.bin", std::ios::binary) << bytes;
  std::ofstream(dir + "/game/readme.txt") << "game\n";
}

class PluginsLiveTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    static const char *const keys[] = {"test", nullptr};
    ASSERT_TRUE(statsd::init(nullptr, keys, "127.0.0.1", statsReceiver.port()));
    tsdSetPluginSecondsPerTick(kSecondsPerTick);
  }
  void TearDown() override
  {
    tsdSetPluginSecondsPerTick(1);
    statsd::shutdown();
  }

  TestLoaderScope scope;
  TestTempDir dir;
  TsLogCapture log;
  RecordingProjectCallback cb;
  UdpReceiver statsReceiver;
  std::unique_ptr<TsdLoader> loader = scope.makeLoader();
};

TEST_F(PluginsLiveTest, eachWebSeedHostsSpeedReachesStatsdEveryMinute)
{
  makeGame(dir.file("seed"));
  const std::string folder = dir.file("Games/Game");
  std::filesystem::create_directories(folder);
  // Pieces of 1 MiB, so that each web seed request is large enough for the servers' rate limits to show.
  TestManifest manifest;
  manifest.pieceSize = 1 << 20;
  ASSERT_TRUE(makeTestManifest(dir.file("seed/game"), folder + "/game.tsp", manifest));
  TestNginx slow({.limitRate = kSlowRate, .address = "127.0.0.1"});
  TestNginx fast({.limitRate = kFastRate, .address = "127.0.0.2"});
  for (TestNginx *web : {&slow, &fast})
  {
    ASSERT_TRUE(web->ok()) << web->log();
    // The seed serves base/project/version/<torrent name>/<path>.
    std::filesystem::create_directories(web->root() + "/content/proj/1.0.5");
    std::filesystem::copy(dir.file("seed/game"), web->root() + "/content/proj/1.0.5/game",
                          std::filesystem::copy_options::recursive);
    loader->addHttpSeed(web->url("/content").c_str(), 1);
  }

  ITessor2DownloaderProject *project = loader->openProject("game", folder.c_str(), &cb);
  ASSERT_NE(project, nullptr);
  project->startDownload();

  // The first minute's gauge of each host; a host's value is its average in KiB per second.
  const std::regex gauge(R"(test\.http\.hosts\.(127_0_0_[12])\.speed:(\d+)\|g)");
  std::map<std::string, int> speeds;
  std::vector<std::string> datagrams;
  ASSERT_TRUE(testWaitFor(kWaitMs,
                          [&]
                          {
                            std::optional<std::string> d = statsReceiver.receive(100);
                            std::smatch m;
                            if (d && (datagrams.push_back(*d), std::regex_match(*d, m, gauge)))
                              speeds.try_emplace(m[1], std::stoi(m[2]));
                            return speeds.size() == 2;
                          }))
      << joined(datagrams) << joined(log.calls()) << slow.log() << fast.log();
  // Each gauge is logged just after it was sent.
  for (const char *line : {"Stats \"http.hosts.127_0_0_1.speed\" ", "Stats \"http.hosts.127_0_0_2.speed\" "})
    EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return log.anyContains(line); })) << line;
  // Each host is measured on its own: the faster server shows the larger speed, neither above its limit.
  EXPECT_GT(speeds["127_0_0_2"], speeds["127_0_0_1"]) << joined(datagrams);
  EXPECT_GT(speeds["127_0_0_1"], 0);
  EXPECT_LE(speeds["127_0_0_1"], kSlowRate / 1024 * 11 / 10);
  EXPECT_LE(speeds["127_0_0_2"], kFastRate / 1024 * 11 / 10);
  // The balancer measured the same download, all of it over HTTP. It logs its minute on the session's
  // thread, which may not have come to it yet when the gauges arrive.
  EXPECT_TRUE(testWaitFor(kTestWaitMs, [&] { return log.anyContains("Avg speed: p2p: 0 B/sec; http: "); }))
      << joined(log.calls());

  project->stopAction();
  EXPECT_TRUE(testWaitFor(10000,
                          [&]
                          {
                            const auto r = cb.reports();
                            return std::find(r.begin(), r.end(), "terminated") != r.end();
                          }));
}
} // namespace
