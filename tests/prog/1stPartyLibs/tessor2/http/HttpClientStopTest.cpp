// Stopping requests: a client being destroyed (or stopAllRequests) stops every request whatever it
// is doing (a stalled transfer, a DNS lookup nobody answers) and waits for its end, so nothing a
// request can still touch is freed under it.
#include <gtest/gtest.h>

#include <memory>

#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestHttpServer.h"
#include "support/net/TestSilentDnsServer.h"
#include "support/tsLogCapture.h"
#include "tessor2/http/TsHttp.h"

namespace
{

constexpr int kWaitMs = 20000;
using Events = std::vector<std::string>;

bool anyLineContains(const TsLogCapture &log, const std::string &text)
{
  for (const std::string &line : log.calls())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

} // namespace

TEST(HttpClientStopTest, deletingTheClientStopsAStalledTransferWithoutCallback)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  TestGate gate;
  // Headers go out, then the body stalls: only a progress call can notice the stop in time.
  srv.reply("/stall", {.body = std::string(1000, 'x'), .stallAfter = 0, .gate = gate});
  TsLogCapture log;
  auto client = std::make_unique<TsHttp>();
  client->getEx(srv.url("/stall"), {}, 0, 0, 30, nullptr);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  tsSleep(1000);
  client.reset();
  // The request thread ended before the client was gone; nothing was left running.
  EXPECT_TRUE(log.contains("Thread \"" + srv.url("/stall") + "\" done"));
  EXPECT_FALSE(anyLineContains(log, "leaving it"));
  EXPECT_TRUE(log.contains("Download of " + srv.url("/stall") + " terminated"));
  gate.release();
}

TEST(HttpClientStopTest, deletingTheClientStopsAPinnedLookupNobodyAnswers)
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
  EXPECT_FALSE(anyLineContains(log, "leaving it"));
}

TEST(HttpClientStopTest, stopAllRequestsWaitsForEveryRequest)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  TestGate gate;
  srv.reply("/stall", {.body = std::string(1000, 'x'), .stallAfter = 0, .gate = gate});
  TsHttp client;
  RecordingHttpCallback a, b;
  client.getEx(srv.url("/stall"), {}, 0, 0, 30, &a);
  client.getEx(srv.url("/stall"), {}, 0, 0, 30, nullptr);
  client.getEx(srv.url("/stall"), {}, 0, 0, 30, &b);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  TsLogCapture log;
  client.stopAllRequests();
  EXPECT_TRUE(a.waitFinished(0));
  EXPECT_TRUE(b.waitFinished(0));
  EXPECT_EQ(log.count("Thread \"" + srv.url("/stall") + "\" done"), 3u);
  gate.release();
  // Requests made afterwards run normally.
  srv.reply("/ok", {.body = "ok"});
  RecordingHttpCallback c;
  client.getUrl(srv.url("/ok"), &c);
  ASSERT_TRUE(c.waitFinished(kWaitMs));
  EXPECT_EQ(c.events(), (Events{"start", "headers", "done", "finish"}));
}

TEST(HttpClientStopTest, aStaleRequestNeverCancelsANewerOne)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  srv.reply("/ok", {.body = "ok"});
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
