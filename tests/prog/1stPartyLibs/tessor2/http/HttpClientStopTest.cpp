// Stopping requests: a client being destroyed (or stopAllRequests) stops every request whatever it
// is doing (a stalled transfer, a DNS lookup nobody answers) and waits for its end, so nothing a
// request can still touch is freed under it. And a cancel names one request only.
#include <gtest/gtest.h>

#include <memory>

#include "httpWait.h"
#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestHttpServer.h"
#include "support/net/TestSilentDnsServer.h"
#include "support/tsLogCapture.h"
#include "tessor2/http/TsHttp.h"

namespace
{

using Events = std::vector<std::string>;

class HttpClientStopTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(srv.ok());
    // Headers go out, then the body stalls: without data only a progress call can notice a stop
    // before the low-speed time (30 s here) ends the transfer.
    srv.reply("/stall", {.body = std::string(1000, 'x'), .stallAfter = 0, .gate = gate});
    srv.reply("/ok", {.body = "ok"});
  }

  // A stalled GET with a low-speed time of 30 s.
  void getStalled(TsHttp &client, IHttpCallback *cb) { client.getEx(srv.url("/stall"), {}, 0, 0, 30, cb); }
  std::string stalledThreadDone() const { return "Thread \"" + srv.url("/stall") + "\" done"; }

  TestGate gate; // released by the server's end
  TestHttpServer srv;
};

} // namespace

TEST_F(HttpClientStopTest, deletingTheClientStopsAStalledTransferWithoutCallback)
{
  TsLogCapture log;
  auto client = std::make_unique<TsHttp>();
  getStalled(*client, nullptr);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  tsSleep(1000);
  client.reset();
  // The request thread ended before the client was gone; nothing was left running.
  EXPECT_TRUE(log.contains(stalledThreadDone()));
  EXPECT_FALSE(log.anyContains("leaving it"));
  EXPECT_TRUE(log.contains("Download of " + srv.url("/stall") + " terminated"));
}

TEST_F(HttpClientStopTest, deletingTheClientStopsAPinnedLookupNobodyAnswers)
{
  TestSilentDnsServer dns;
  ASSERT_TRUE(dns.ok());
  TsLogCapture log;
  RecordingHttpCallback cb;
  auto client = std::make_unique<TsHttp>();
  client->setDnsServers({dns.address()});
  client->getUrl("http://silent.pin.test/x", &cb);
  ASSERT_TRUE(dns.waitQuery(kWaitMs));
  client.reset();
  // The callback heard the end before the client was gone.
  EXPECT_TRUE(cb.waitFinished(0));
  EXPECT_EQ(cb.events(), (Events{"start", "error:42", "finish"}));
  EXPECT_FALSE(log.anyContains("leaving it"));
}

TEST_F(HttpClientStopTest, stopAllRequestsWaitsForEveryRequest)
{
  TsHttp client;
  RecordingHttpCallback a, b;
  getStalled(client, &a);
  getStalled(client, nullptr);
  getStalled(client, &b);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  TsLogCapture log;
  client.stopAllRequests();
  EXPECT_TRUE(a.waitFinished(0));
  EXPECT_TRUE(b.waitFinished(0));
  EXPECT_EQ(log.count(stalledThreadDone()), 3u);
  // Requests made afterwards run normally.
  RecordingHttpCallback c;
  client.getUrl(srv.url("/ok"), &c);
  ASSERT_TRUE(c.waitFinished(kWaitMs));
  EXPECT_EQ(c.events(), (Events{"start", "headers", "done", "finish"}));
}

TEST_F(HttpClientStopTest, aStaleRequestNeverCancelsANewerOne)
{
  TsHttp client;
  // Many rounds: a freed request's memory is often reused by the next one, and an id must still
  // tell the two apart.
  for (int round = 0; round < 20; ++round)
  {
    RecordingHttpCallback first, second;
    auto old = client.getUrl(srv.url("/ok"), &first);
    ASSERT_TRUE(first.waitFinished(kWaitMs));
    client.stopAllRequests(); // the first request is deleted
    second.holdStart();
    client.getUrl(srv.url("/ok"), &second);
    ASSERT_TRUE(second.waitStarted(kWaitMs));
    EXPECT_FALSE(client.cancel(old)) << "round " << round;
    second.releaseStart();
    ASSERT_TRUE(second.waitFinished(kWaitMs));
    EXPECT_EQ(second.events(), (Events{"start", "headers", "done", "finish"})) << "round " << round;
  }
}
