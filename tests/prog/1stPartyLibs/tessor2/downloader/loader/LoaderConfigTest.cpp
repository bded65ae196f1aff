// The downloader's stored settings, lists and projects, without a session.
#include "recordingCallback.h"
#include "support/downloader/TestLoaderScope.h"
#include "support/tsLogCapture.h"
#include "prog/1stPartyLibs/tessor2/downloader/manifest/tspBuilder.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/tsdDigest.h"
#include "tessor2/downloader/tsdSessionSettings.h"

#include "support/testProcess.h"

#include <sched.h>

#include <gtest/gtest.h>

namespace
{
class LoaderConfigTest : public ::testing::Test
{
protected:
  TestLoaderScope scope;
  std::unique_ptr<TsdLoader> loader = scope.makeLoader();
};

TEST_F(LoaderConfigTest, settersStoreTheirValuesWithTheirDefaults)
{
  EXPECT_EQ(loader->speedCheckTime(), 60u);
  EXPECT_EQ(loader->lowSpeedTimeout(), 300u);
  EXPECT_EQ(loader->statsEnvironment(), "production");
  EXPECT_EQ(loader->statsHost(), tsDeploymentValue(TsDeployRole::Statsd));
  EXPECT_EQ(loader->statsPort(), 20010);

  loader->setSpeedThresholds(100, 200);
  loader->setLowSpeedTimeout(30);
  loader->setSpeedCheckTime(15);
  loader->setStatsEnvironment("staging");
  loader->setStatsServer("127.0.0.1", 9125);
  EXPECT_EQ(loader->speedMin(), 100u);
  EXPECT_EQ(loader->speedDesired(), 200u);
  EXPECT_EQ(loader->lowSpeedTimeout(), 30u);
  EXPECT_EQ(loader->speedCheckTime(), 15u);
  EXPECT_EQ(loader->statsEnvironment(), "staging");
  EXPECT_EQ(loader->statsHost(), "127.0.0.1");
  EXPECT_EQ(loader->statsPort(), 9125);

  // Empty values bring the defaults back.
  loader->setSpeedCheckTime(0);
  loader->setStatsEnvironment(nullptr);
  loader->setStatsServer("", 0);
  EXPECT_EQ(loader->speedCheckTime(), 60u);
  EXPECT_EQ(loader->statsEnvironment(), "production");
  EXPECT_EQ(loader->statsHost(), tsDeploymentValue(TsDeployRole::Statsd));
  EXPECT_EQ(loader->statsPort(), 20010);
  loader->setStatsEnvironment("");
  EXPECT_EQ(loader->statsEnvironment(), "production");
}

TEST_F(LoaderConfigTest, seedsGetTheirWeightsByKind)
{
  loader->addHttpSeed("http://127.0.0.1:1/a", -5); // 0 or below: an ordinary seed of weight 1
  loader->addHighBandSeed("http://127.0.0.1:1/h");
  loader->addLocalHttpSeed("http://127.0.0.1:1/l");
  loader->addHttpSeed(nullptr, 3);
  int weight = 99;
  ASSERT_TRUE(loader->seeds().weightOf(0, weight));
  EXPECT_EQ(weight, 1);
  ASSERT_TRUE(loader->seeds().weightOf(1, weight));
  EXPECT_EQ(weight, 0);
  ASSERT_TRUE(loader->seeds().weightOf(2, weight));
  EXPECT_EQ(weight, -1);
  EXPECT_FALSE(loader->seeds().weightOf(3, weight));
}

TEST_F(LoaderConfigTest, trackerListsAreSortedWithoutDuplicatesOrNulls)
{
  const char *global[] = {"http://b/announce", nullptr, "http://a/announce", "http://b/announce"};
  const char *local[] = {"http://l/announce"};
  loader->addTrackers(global, 4);
  loader->addLocalTrackers(local, 1);
  loader->addSeedTrackers(nullptr, 3);
  EXPECT_EQ(loader->trackers(TSD_TRACKERS_GLOBAL), (std::vector<std::string>{"http://a/announce", "http://b/announce"}));
  EXPECT_EQ(loader->trackers(TSD_TRACKERS_LOCAL), std::vector<std::string>{"http://l/announce"});
  EXPECT_TRUE(loader->trackers(TSD_TRACKERS_SEED).empty());
  EXPECT_TRUE(loader->trackers(7).empty());
}

TEST_F(LoaderConfigTest, forcedPeersResolveToIpv4AndDropUnknownHosts)
{
  loader->addForcedPeer("127.0.0.1", 6881);
  loader->addForcedPeer("localhost", 6882); // from the hosts file, no name server asked
  loader->addForcedPeer("127.0.0.1", 6881);
  loader->addForcedPeer("", 1);
  loader->addForcedPeer(nullptr, 1);
  const TsdEndpointSet peers = loader->forcedPeers();
  ASSERT_EQ(peers.size(), 2u);
  for (const TsdEndpoint &peer : peers)
  {
    EXPECT_TRUE(peer.address().is_v4());
    EXPECT_EQ(peer.address().to_string(), "127.0.0.1");
  }
  EXPECT_EQ(peers.begin()->port(), 6881);
  EXPECT_EQ(peers.rbegin()->port(), 6882);
}

TEST_F(LoaderConfigTest, openProjectChecksItsArgumentsAndReportsTheFirstStatusAtOnce)
{
  RecordingProjectCallback cb;
  TestTempDir games;
  const std::string folder = games.file("Game");
  // A valid installed project, so that the registry keeps its record.
  ASSERT_TRUE(tsCreateFolderTree(folder));
  ASSERT_TRUE(tsWriteTextFile(folder + "/game.tsp", TspBuilder().format(2).file({"a.bin"}, 1, sha1Of('a')).bytes()));
  EXPECT_EQ(loader->openProject(nullptr, folder.c_str(), &cb), nullptr);
  EXPECT_EQ(loader->openProject("", folder.c_str(), &cb), nullptr);
  EXPECT_EQ(loader->openProject("game", nullptr, &cb), nullptr);
  EXPECT_EQ(loader->openProject("game", "", &cb), nullptr);
  EXPECT_EQ(loader->openProject("game", folder.c_str(), nullptr), nullptr);
  EXPECT_TRUE(cb.reports().empty());

  ITessor2DownloaderProject *project = loader->openProject("game", folder.c_str(), &cb);
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(cb.reports(), std::vector<std::string>{"status 0 0"});
  EXPECT_EQ(std::string(project->getTspPath()), folder + "/game.tsp");
  EXPECT_EQ(project->getStatus(), 0);
  // Its folder is registered for the other projects.
  EXPECT_TRUE(tsPathExists(scope.registryRoot() + "/game/" + tsdSha1Hex(folder)));
}

TEST_F(LoaderConfigTest, projectNamesThatWouldLeaveTheirFolderAreRefused)
{
  RecordingProjectCallback cb;
  TestTempDir games;
  TsLogCapture log;
  for (const char *name : {"../game", "a/b", "a\\b", "..", ".", "C:game", "/abs"})
  {
    EXPECT_EQ(loader->openProject(name, games.path().c_str(), &cb), nullptr) << name;
    EXPECT_TRUE(log.contains(std::string("Invalid project name ") + name)) << name;
  }
  EXPECT_TRUE(cb.reports().empty());
  EXPECT_FALSE(tsPathExists(scope.registryRoot() + "/game"));
}

TEST_F(LoaderConfigTest, oneProjectPerNameAndFolder)
{
  RecordingProjectCallback first, second;
  TestTempDir games;
  const std::string folder = games.file("Game");
  ITessor2DownloaderProject *a = loader->openProject("game", folder.c_str(), &first);
  TsLogCapture log;
  EXPECT_EQ(loader->openProject("game", (folder + "/").c_str(), &first), a);
  // Reopening with the same callback says nothing (the registry's and cleaner's threads may log meanwhile).
  EXPECT_FALSE(log.anyContains("already open"));
  // Another callback for the same project is not used, and that is said.
  EXPECT_EQ(loader->openProject("game", folder.c_str(), &second), a);
  EXPECT_EQ(log.count("Project game in " + folder + " is already open with another callback, the new one is not used"),
            1u);
  EXPECT_TRUE(second.reports().empty());
  EXPECT_EQ(first.reports().size(), 1u);

  // The name compares by its bytes, so another case of it is another project; so does the folder, a
  // system path: "GAME" beside "Game" is another folder.
  EXPECT_NE(loader->openProject("Game", folder.c_str(), &first), a);
  EXPECT_NE(loader->openProject("game", games.file("Other").c_str(), &first), a);
  ITessor2DownloaderProject *upper = loader->openProject("game", games.file("GAME").c_str(), &first);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(upper, a);
  EXPECT_EQ(std::string(upper->getTspPath()), games.file("GAME/game.tsp"));
}

TEST_F(LoaderConfigTest, aFolderWhoseNameHoldsABackslashIsRefused)
{
  // The project makes its game's paths in the library's form, where '\\' separates: they would be
  // made in "Back/Slash", another folder.
  RecordingProjectCallback cb;
  TestTempDir games;
  const std::string folder = games.file("Back\\Slash");
  ASSERT_TRUE(tsCreateFolderTree(folder));
  TsLogCapture log;
  EXPECT_EQ(loader->openProject("game", folder.c_str(), &cb), nullptr);
  EXPECT_TRUE(log.contains("Project game refused: its folder " + folder +
                           " holds a backslash ('\\'), which the downloader cannot work with"));
  EXPECT_TRUE(cb.reports().empty());
  EXPECT_FALSE(tsPathExists(scope.registryRoot() + "/game"));
  EXPECT_FALSE(tsPathExists(games.file("Back")));
}

TEST_F(LoaderConfigTest, settingsBuilderFollowsTheSwitches)
{
  struct Case
  {
    bool dht, lsd, portMapping;
    const char *router;
    const char *bootstrap;
  };
  const Case cases[] = {
    {true, true, true, "router.test:6881", "router.test:6881"},
    {true, false, false, "router.test:6881", "router.test:6881"},
    {false, true, true, "router.test:6881", ""}, // no router while DHT is off
    {false, false, false, "", ""},
  };
  for (const Case &c : cases)
  {
    TsdSessionConfig config;
    config.dht = c.dht;
    config.lsd = c.lsd;
    config.portMapping = c.portMapping;
    config.dhtRouter = c.router;
    const lt::settings_pack s = tsdSessionSettings(config);
    EXPECT_EQ(s.get_bool(lt::settings_pack::enable_dht), c.dht);
    EXPECT_EQ(s.get_bool(lt::settings_pack::enable_lsd), c.lsd);
    EXPECT_EQ(s.get_bool(lt::settings_pack::enable_upnp), c.portMapping);
    EXPECT_EQ(s.get_bool(lt::settings_pack::enable_natpmp), c.portMapping);
    EXPECT_EQ(s.get_str(lt::settings_pack::dht_bootstrap_nodes), c.bootstrap);
  }
  // The defaults are the shipped ones: everything on, ports 27032 to 27042.
  const lt::settings_pack s = tsdSessionSettings(TsdSessionConfig());
  EXPECT_TRUE(s.get_bool(lt::settings_pack::enable_upnp));
  EXPECT_TRUE(s.get_bool(lt::settings_pack::enable_incoming_utp));
  EXPECT_EQ(s.get_str(lt::settings_pack::listen_interfaces), "0.0.0.0:27032");
  EXPECT_EQ(s.get_int(lt::settings_pack::max_retry_port_bind), 10);
  // Limits above the library's range stay limits.
  TsdSessionConfig big;
  big.downloadLimit = 0xFFFFFFFFu;
  EXPECT_GT(tsdSessionSettings(big).get_int(lt::settings_pack::download_rate_limit), 0);
}

// A process confined to some cores (taskset, a cpuset) hashes with one thread per core it may use,
// not one per core of the machine. Each mask is set in a child, which answers 0 when the hashing
// threads match it.
TEST_F(LoaderConfigTest, hashingThreadsFollowTheAffinityMask)
{
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  ASSERT_FALSE(cpus.empty());
  for (size_t wanted : {size_t(1), size_t(2)})
  {
    if (wanted > cpus.size()) continue; // a one-core machine shows the first case only
    SCOPED_TRACE(wanted);
    const int answer = testRunInChild(
      [&]
      {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (size_t i = 0; i < wanted; ++i) CPU_SET(cpus[i], &mask);
        if (sched_setaffinity(0, sizeof(mask), &mask) != 0) return 2;
        if (tsdUsableCores() != int(wanted)) return 3;
        return tsdSessionSettings(TsdSessionConfig()).get_int(lt::settings_pack::hashing_threads) == int(wanted) ? 0
                                                                                                                 : 4;
      });
    EXPECT_EQ(answer, 0);
  }
}

} // namespace
