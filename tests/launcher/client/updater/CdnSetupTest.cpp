#include "updater/tsUpdaterCdn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "loaderTestSupport.h"
#include "support/engineLogCapture.h"
#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/http/TsHttp.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/internal/updaterProbes.h"
#include "updater/tsUpdater.h"
#include "updaterTestSupport.h"

namespace
{

const char *const kPath = "/launcher/cdn_conf.php";

// Probe pings answered by the test: hosts starting with "127." answer, others do not.
std::mutex g_pingMutex;
std::vector<std::string> g_pinged;
bool fakePing(const char *host)
{
  std::lock_guard<std::mutex> g(g_pingMutex);
  g_pinged.emplace_back(host);
  return std::string(host).rfind("127.", 0) == 0;
}
size_t pingCount()
{
  std::lock_guard<std::mutex> g(g_pingMutex);
  return g_pinged.size();
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
  std::sort(v.begin(), v.end());
  return v;
}

// The CDN configuration service is an HTTPS double on loopback; the job's options ask for project
// "game" with the thresholds 100 and 200 of their own.
class CdnSetupTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestCa::shared().ok());
    ASSERT_TRUE(server.ok());
    setenv("VORNAK_CDN_CONFIG_HOST", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    tsDeploymentReload();
    TsHttp::instance().setCaBundle("127.0.0.1", TestCa::shared().caFile());
    updater_internal::resetStop();
    localPeerThresholdsSet = false;
    updaterCallback.setTarget(&reports);
    {
      std::lock_guard<std::mutex> g(g_pingMutex);
      g_pinged.clear();
    }
    options.project = "game";
    options.min_speed = 100;
    options.desired_speed = 200;
  }
  void TearDown() override
  {
    updaterProbePool.shutdown();
    // Deletes the ended request objects the client's pool still holds: a forked child of a later
    // death test would otherwise try to join their threads at exit.
    TsHttp::instance().stopAllRequests();
    updater_internal::setProbePing(nullptr);
    updaterCallback.setTarget(nullptr);
    updater_internal::resetStop();
    localPeerThresholdsSet = false;
    unsetenv("VORNAK_CDN_CONFIG_HOST");
    tsDeploymentReload();
  }

  void serve(const std::string &json)
  {
    server.reply(kPath, {.body = json, .contentType = "application/json"});
  }

  // Runs the set-up on its own thread so that a hang fails the test instead of blocking it.
  bool setupBounded(bool &answer)
  {
    TsEvent finished;
    std::thread t(
        [&]
        {
          answer = tsUpdaterSetupTsload(options, loader);
          finished.set();
        });
    const bool ended = finished.wait(15000);
    if (!ended) updaterStopEvent.set();
    t.join();
    return ended;
  }

  TestHttpServer server{TestCa::shared()};
  TsLogCapture log;
  RecordingCallback reports;
  TsUpdaterOptions options;
  std::shared_ptr<RecordingLoader> loader = std::make_shared<RecordingLoader>();
};

TEST_F(CdnSetupTest, anAcceptedAnswerAddsTrackersSeedsByTierHighSeedsAndThresholds)
{
  serve(R"({"status":"OK",
            "trackers":["http://t1/announce","udp://t2:6969/announce"],
            "high_seeds":["https://h1/c"],
            "seeds":[{"tier":2,"url":"http://s2/c"},{"tier":0,"url":"http://s1b/c"},
                     {"tier":-3,"url":"http://s1a/c"},{"tier":1,"url":""}],
            "speed_min":1000,"speed_good":5000})");
  options.trackers = {"http://option/announce"};

  EXPECT_TRUE(tsUpdaterSetupTsload(options, loader));

  EXPECT_EQ(loader->calls(), (std::vector<std::string>{
                                 "tracker http://option/announce",
                                 "tracker http://t1/announce",
                                 "tracker udp://t2:6969/announce",
                                 "seed 1 http://s1a/c",
                                 "seed 1 http://s1b/c",
                                 "seed 2 http://s2/c",
                                 "high https://h1/c",
                                 "thresholds 1000 5000",
                             }));
  const auto requests = server.requests(kPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The tag goes along even when it is empty.
  EXPECT_EQ(requests[0].target, std::string(kPath) + "?proj=game&tag=");
  EXPECT_TRUE(reports.errors().empty());
}

TEST_F(CdnSetupTest, anOkAnswerWithoutKeysAddsNothingAndSetsZeroThresholds)
{
  serve(R"({"status":"OK"})");
  options.tag = "beta";

  EXPECT_TRUE(tsUpdaterSetupTsload(options, loader));

  EXPECT_EQ(loader->calls(), std::vector<std::string>{"thresholds 0 0"});
  EXPECT_EQ(server.requests(kPath).at(0).param("tag"), "beta");
}

// Whatever the reason an answer is not accepted, nothing of it reaches the downloader and the
// options' thresholds apply, never values left unset. A request that failed, and an answer that is no
// configuration at all (the JSON reader skips what starts no value, so garbage reads as nothing), are
// errors that say why; an answer that names its own error status is the service's word and is logged.
TEST_F(CdnSetupTest, anAnswerThatIsNotAcceptedLeavesTheOptionsThresholds)
{
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + kPath;
  const std::string unreadable =
      "the CDN configuration at 127.0.0.1:" + std::to_string(server.port()) + " could not be read: ";
  struct Case
  {
    const char *name;
    TestHttpReply reply;
    std::string logLine; // a log line that holds this text
    std::string detail;  // of the UPDATER_ERROR_HTTP reported; empty: no error
  };
  const Case cases[] = {
      {"lower-case ok",
       {.body = R"({"status":"ok","trackers":["http://t/announce"]})"},
       "CDN config error:  (ok)",
       ""},
      {"error status",
       {.body = R"({"status":"FAIL","error":"no such project","seeds":[{"tier":1,"url":"http://s/c"}]})"},
       "CDN config error: no such project (FAIL)",
       ""},
      {"empty body",
       {.body = ""},
       "Couldn't parse answer of " + url + ": the answer is empty",
       unreadable + "the answer is empty"},
      {"garbage",
       {.body = "garbage"},
       "Couldn't parse answer of " + url + ": the answer is not a JSON object (it begins with \"garbage\")",
       unreadable + "the answer is not a JSON object (it begins with \"garbage\")"},
      {"an error page, cut, its line breaks shown as '?'",
       {.body = "<html>\n<body>502 Bad Gateway</body>\n</html>\n"},
       "the answer is not JSON (it begins with \"<html>?<body>502 Bad Gateway</body>?</ht...\")",
       unreadable +
           "the answer is not JSON (it begins with \"<html>?<body>502 Bad Gateway</body>?</ht...\")"},
      {"a JSON array",
       {.body = R"([{"status":"OK"}])"},
       "the answer is not a JSON object",
       unreadable + "the answer is not a JSON object (it begins with \"[{\"status\":\"OK\"}]\")"},
      {"server error",
       {.status = 500, .body = "down"},
       "/launcher/cdn_conf.php failed (HTTP client error 22: HTTP status 500)",
       "HTTP status 500"},
      {"not found",
       {.status = 404, .body = "no such page"},
       "/launcher/cdn_conf.php failed (HTTP client error 22: HTTP status 404)",
       "HTTP status 404"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_shared<RecordingLoader>();
    RecordingCallback freshReports;
    updaterCallback.setTarget(&freshReports);
    server.reply(kPath, c.reply);

    EXPECT_TRUE(tsUpdaterSetupTsload(options, fresh));

    EXPECT_EQ(fresh->calls(), std::vector<std::string>{"thresholds 100 200"});
    EXPECT_TRUE(log.anyContains(c.logLine)) << c.logLine;
    const auto errors = freshReports.errors();
    if (!c.detail.empty())
    {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, UPDATER_ERROR_HTTP);
      // The page and the updater's error line show why.
      EXPECT_EQ(errors[0].detail, c.detail);
    }
    else
      EXPECT_TRUE(errors.empty());
  }
}

TEST_F(CdnSetupTest, onlyNetworkAddressesOfTheAnswerReachTheDownloader)
{
  serve(R"({"status":"OK",
            "trackers":["file:///etc/passwd","udp://t/announce","wss://x/announce","announce"],
            "high_seeds":["file:///var/games","http://h/c"],
            "seeds":[{"tier":1,"url":"ftp://s/c"},{"tier":1,"url":"HTTPS://s/c"},{"url":"/local/path"},
                     {"tier":3,"url":"http://"}],
            "speed_min":-5,"speed_good":7})");

  EXPECT_TRUE(tsUpdaterSetupTsload(options, loader));

  // A negative threshold counts as none rather than wrapping to a huge one.
  EXPECT_EQ(loader->calls(), (std::vector<std::string>{
                                 "tracker udp://t/announce",
                                 "seed 1 HTTPS://s/c",
                                 "high http://h/c",
                                 "thresholds 0 7",
                             }));
  EXPECT_TRUE(log.contains("CDN address file:///etc/passwd ignored"));
  EXPECT_TRUE(log.contains("CDN address /local/path ignored"));
}

TEST_F(CdnSetupTest, aStopDuringTheRequestCancelsItAndAppliesTheOptionsThresholds)
{
  TestGate held;
  server.reply(kPath, {.body = R"({"status":"OK","speed_min":1,"speed_good":2})", .gate = held});
  std::thread stopper(
      [&]
      {
        if (held.waitArrived(10000)) updaterStopEvent.set();
      });

  bool answer = true;
  const bool ended = setupBounded(answer);
  stopper.join();
  held.release();

  ASSERT_TRUE(ended) << "the set-up did not end after the stop";
  EXPECT_FALSE(answer);
  EXPECT_EQ(loader->calls(), std::vector<std::string>{"thresholds 100 200"});
}

// The launcher stops the job from inside an error report, which for the CDN request arrives on the
// request's own thread: neither side may wait for the other.
TEST_F(CdnSetupTest, aStopMadeFromTheErrorReportDoesNotHangTheSetUp)
{
  struct StopOnError : RecordingCallback
  {
    void onError(int error, const char *detail) override
    {
      RecordingCallback::onError(error, detail);
      tsUpdaterStop();
    }
  } stopping;
  updaterCallback.setTarget(&stopping);
  server.reply(kPath, {.status = 503, .body = "busy"});

  bool answer = false;
  ASSERT_TRUE(setupBounded(answer)) << "the set-up did not end";
  EXPECT_TRUE(updaterStopEvent.isSet());
  ASSERT_EQ(stopping.errors().size(), 1u);
  EXPECT_EQ(stopping.errors()[0].code, UPDATER_ERROR_HTTP);
  updaterCallback.setTarget(&reports);
}

TEST_F(CdnSetupTest, thresholdsOfAFoundLocalPeerAreNotReplaced)
{
  localPeerThresholdsSet = true;
  serve(R"({"status":"OK","trackers":["http://t/announce"],"speed_min":1,"speed_good":2})");
  EXPECT_TRUE(tsUpdaterSetupTsload(options, loader));
  EXPECT_EQ(loader->calls(), std::vector<std::string>{"tracker http://t/announce"});

  // Nor after a stopped request.
  auto stopped = std::make_shared<RecordingLoader>();
  updaterStopEvent.set();
  EXPECT_FALSE(tsUpdaterSetupTsload(options, stopped));
  EXPECT_TRUE(stopped->calls().empty());
}

// Each p2p_peers entry is "host:port"; the probes hand reachable peers to the downloader and the
// first one sets the fixed thresholds, before the held CDN answer arrives.
TEST_F(CdnSetupTest, peerEntriesStartProbesOnlyForHostAndUsablePort)
{
  updater_internal::setProbePing(&fakePing);
  TestGate held;
  server.reply(kPath, {.body = R"({"status":"OK","speed_min":1,"speed_good":2})", .gate = held});
  options.p2p_peers = {"127.0.0.1:80",    "peer-without-port",  "127.0.0.2:0",  "127.0.0.3:",
                       "127.0.0.4:70000", "127.0.0.5:81:extra", "10.1.1.1:6881"};
  EngineLogCapture engineLog;

  bool answer = false;
  std::thread setup([&] { answer = tsUpdaterSetupTsload(options, loader); });
  EXPECT_TRUE(loader->waitCalls(3));
  held.release();
  setup.join();

  EXPECT_TRUE(answer);
  EXPECT_EQ(sorted(loader->calls()),
            sorted({"peer 127.0.0.1:80", "peer 127.0.0.5:81", "thresholds 8500000 17000000"}));
  EXPECT_TRUE(engineLog.contains(
      "Warning: incorrect peer: \"peer-without-port\", valid format is <hostname>:<port>\n"));
  updaterProbePool.shutdown();
  EXPECT_EQ(pingCount(), 3u); // 127.0.0.1, 127.0.0.5 and the unreachable 10.1.1.1
}

TEST_F(CdnSetupTest, unreachablePeersAndTrackersAddNothing)
{
  updater_internal::setProbePing(&fakePing);
  server.reply(kPath, {.status = 404});
  options.p2p_peers = {"10.1.1.1:6881"};
  options.http_peers = {"http://10.1.1.2:8080/seed"};
  options.dev_tracker = "http://10.1.1.3/announce";

  EXPECT_TRUE(tsUpdaterSetupTsload(options, loader));
  for (int i = 0; i < 500 && pingCount() < 3; i++) tsSleep(10);
  updaterProbePool.shutdown();

  EXPECT_EQ(pingCount(), 3u);
  EXPECT_EQ(loader->calls(), std::vector<std::string>{"thresholds 100 200"});
}

TEST_F(CdnSetupTest, aReachableDevTrackerIsAdded)
{
  updater_internal::setProbePing(&fakePing);
  server.reply(kPath, {.status = 404});
  options.dev_tracker = "http://127.0.0.9:6969/announce";

  EXPECT_TRUE(tsUpdaterSetupTsload(options, loader));
  EXPECT_TRUE(loader->waitCalls(2));
  updaterProbePool.shutdown();

  EXPECT_EQ(sorted(loader->calls()),
            sorted({"thresholds 100 200", "tracker http://127.0.0.9:6969/announce"}));
}

// A real ping of the loopback address: the HTTP peer becomes a local seed with the fixed thresholds
// once per process; a later run's peer is added without them.
TEST_F(CdnSetupTest, aReachableHttpPeerIsALocalSeedAndSetsThresholdsOncePerProcess)
{
  ASSERT_TRUE(tsUpdaterFindLocalPeer(loader, "http://127.0.0.1:8080/seed", 0));
  ASSERT_TRUE(loader->waitCalls(2)) << "no answer to the ping of 127.0.0.1";
  updaterProbePool.shutdown();
  EXPECT_EQ(loader->calls(),
            (std::vector<std::string>{"local http://127.0.0.1:8080/seed", "thresholds 8500000 17000000"}));

  auto later = std::make_shared<RecordingLoader>();
  ASSERT_TRUE(tsUpdaterFindLocalPeer(later, "http://127.0.0.1:8081/seed", 0));
  ASSERT_TRUE(later->waitCalls(1));
  updaterProbePool.shutdown();
  EXPECT_EQ(later->calls(), std::vector<std::string>{"local http://127.0.0.1:8081/seed"});

  EXPECT_FALSE(tsUpdaterFindLocalPeer(loader, "", 0));
  EXPECT_FALSE(tsUpdaterFindLocalPeer(nullptr, "http://127.0.0.1/seed", 0));
}

} // namespace
