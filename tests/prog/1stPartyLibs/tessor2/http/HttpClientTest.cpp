// The HTTP client against scripted loopback servers: what goes on the wire, what the callback
// hears and in which order, cancellation, TLS verification and the protocol limits.
#include <gtest/gtest.h>

#include <algorithm>

#include "httpWait.h"
#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"
#include "support/net/TestRefusedPort.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsClientId.h"
#include "tessor2/http/TsHttp.h"

namespace
{

using Events = std::vector<std::string>;

// Gives each test its own client and plain HTTP server. Callbacks are locals of the test body and
// are called from request threads, so a test has to wait for onFinish, through run() or
// waitFinished, before they go out of scope.
class HttpClientTest : public ::testing::Test
{
protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a server that did
  // not start.
  void SetUp() override { ASSERT_TRUE(srv.ok()); }

  // Runs one request made by start() and waits for its onFinish.
  void run(RecordingHttpCallback &cb, const std::function<void()> &start)
  {
    start();
    // A fatal assertion leaves only run(), not the calling test, which continues with its own
    // checks.
    ASSERT_TRUE(cb.waitFinished(kWaitMs));
  }

  TsHttp client;
  TestHttpServer srv;
};

} // namespace

TEST_F(HttpClientTest, getSendsFieldsAsQueryAndJoinsAnExistingQuery)
{
  srv.reply("/q", {.body = "ok"});
  RecordingHttpCallback a, b;
  // The fields are given as b, a but expected as a, b: they go out sorted by name. That fixed
  // order is what allows comparing the whole target below.
  run(a, [&] { client.get(srv.url("/q"), {{"b", "x y"}, {"a", "1.5"}}, &a); });
  run(b, [&] { client.get(srv.url("/q?k=v"), {{"a", "1"}}, &b); });
  auto reqs = srv.requests("/q");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  // A space becomes "+" and a dot is escaped too, in lower-case hex: "1.5" turns into "1%2e5".
  EXPECT_EQ(reqs[0].target, "/q?a=1%2e5&b=x+y");
  // The URL already has a "?", so the fields are joined with "&" behind the existing query.
  EXPECT_EQ(reqs[1].target, "/q?k=v&a=1");
  EXPECT_EQ(a.events(), (Events{"start", "headers", "done", "finish"}));
  EXPECT_EQ(a.body(), "ok");
  // Every call carries the URL the request was made with, without the appended query.
  for (const std::string &u : a.urls()) EXPECT_EQ(u, srv.url("/q"));
}

TEST_F(HttpClientTest, postSendsUrlEncodedBodyAndEmptyBodyWithLengthZero)
{
  srv.reply("/p", {.body = "ok"});
  RecordingHttpCallback a, b;
  run(a, [&] { client.post(srv.url("/p"), {{"a", "1"}, {"b", "x y"}, {"c", "v.2"}}, &a); });
  run(b, [&] { client.post(srv.url("/p"), {}, &b); });
  auto reqs = srv.requests("/p");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, "a=1&b=x+y&c=v%2e2");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].body, "");
  // An empty field map must still be sent as a POST with an explicit length.
  EXPECT_EQ(reqs[1].header("Content-Length"), "0");
  EXPECT_EQ(b.events(), (Events{"start", "headers", "done", "finish"}));
}

TEST_F(HttpClientTest, statusOtherThan200IsError22WithoutDone)
{
  srv.reply("/nc", {.status = 204});
  RecordingHttpCallback a, b;
  TsLogCapture log;
  run(a, [&] { client.getUrl(srv.url("/missing"), &a); });
  run(b, [&] { client.getUrl(srv.url("/nc"), &b); });
  // 22 is CURLE_HTTP_RETURNED_ERROR. Neither "headers" nor "done" is heard, so a callback never
  // takes an error page for its answer; the 204 below is treated the same although it is a success
  // status.
  EXPECT_EQ(a.events(), (Events{"start", "error:22", "finish"}));
  EXPECT_EQ(b.events(), (Events{"start", "error:22", "finish"}));
  EXPECT_TRUE(log.anyContains(srv.url("/missing") + " loaded from IP 127.0.0.1 with HTTP status code 404 ("));
  EXPECT_TRUE(log.contains("Sending GET request to " + srv.url("/missing")));
}

TEST_F(HttpClientTest, headerMapKeepsColonsOfTheValue)
{
  srv.reply("/h", {.body = "x", .headers = {{"X-When", "Mon, 01 Jan 2018 10:00:00 GMT"}}});
  RecordingHttpCallback cb;
  run(cb, [&] { client.getUrl(srv.url("/h"), &cb); });
  auto h = cb.headers();
  // The header line has to be split at its first colon: split at the last one, the value would be
  // just "00 GMT".
  EXPECT_EQ(h["X-When"], "Mon, 01 Jan 2018 10:00:00 GMT");
  EXPECT_EQ(h["Content-Type"], "text/plain");
  // The status line is in the map as well, as a key of its own.
  EXPECT_TRUE(h.count("HTTP/1.1 200 OK"));
}

TEST_F(HttpClientTest, refusedStartSkipsTheTransferAndRefusedHeadersSkipDone)
{
  srv.reply("/r", {.body = "ok"});
  RecordingHttpCallback refuseStart, refuseHeaders;
  refuseStart.startAnswer = false;
  refuseHeaders.headersAnswer = false;
  TsLogCapture log;
  run(refuseStart, [&] { client.getUrl(srv.url("/r?start"), &refuseStart); });
  // A refusal by the callback is not an error: the request ends with "finish" alone and, as the
  // next checks show, nothing is sent or logged as sent.
  EXPECT_EQ(refuseStart.events(), (Events{"start", "finish"}));
  EXPECT_TRUE(srv.requests().empty());
  EXPECT_FALSE(log.anyContains("request to"));
  run(refuseHeaders, [&] { client.getUrl(srv.url("/r"), &refuseHeaders); });
  // The answer has arrived by now, but refusing its headers suppresses "done", again without an
  // error.
  EXPECT_EQ(refuseHeaders.events(), (Events{"start", "headers", "finish"}));
}

TEST_F(HttpClientTest, multipartBodyParsesOnTheServer)
{
  srv.reply("/m", {.body = "ok"});
  TsHttp::Parts parts;
  // Each part is a file name and its bytes; with an empty name it arrives as a plain field.
  parts["f"] = {"", {'a', 'b', 'c'}};
  parts["g"] = {"g.bin", {0, 1, 2, 255}};
  RecordingHttpCallback cb;
  run(cb, [&] { client.postMultipart(srv.url("/m"), parts, &cb); });
  auto reqs = srv.requests("/m");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  ASSERT_EQ(reqs[0].parts.count("f"), 1u);
  ASSERT_EQ(reqs[0].parts.count("g"), 1u);
  EXPECT_EQ(reqs[0].parts.find("f")->second.content, "abc");
  EXPECT_EQ(reqs[0].parts.find("f")->second.filename, "");
  const auto &g = reqs[0].parts.find("g")->second;
  EXPECT_EQ(g.filename, "g.bin");
  EXPECT_EQ(g.contentType, "application/octet-stream");
  // The explicit length is needed because the content starts with a zero byte; without it the
  // expected string would be empty.
  EXPECT_EQ(g.content, std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(cb.events(), (Events{"start", "headers", "done", "finish"}));
}

TEST_F(HttpClientTest, cancelDuringSlowBodyEndsWithErrorAndFinish)
{
  TestGate gate;
  srv.reply("/slow", {.body = std::string(200000, 'x'), .stallAfter = 1000, .gate = gate});
  RecordingHttpCallback cb;
  TsLogCapture log;
  TsHttp::RequestId r = client.getUrl(srv.url("/slow"), &cb);
  // The server has sent 1000 of the 200000 bytes and holds the rest, so the cancel surely meets a
  // transfer under way.
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  EXPECT_TRUE(client.cancel(r));
  ASSERT_TRUE(cb.waitFinished(kWaitMs));
  auto ev = cb.events();
  ASSERT_EQ(ev.size(), 3u);
  // The code depends on where the stop is noticed: 42 (CURLE_ABORTED_BY_CALLBACK) from the
  // progress call, 23 (CURLE_WRITE_ERROR) from the one receiving data.
  EXPECT_TRUE(ev[1] == "error:42" || ev[1] == "error:23") << ev[1];
  EXPECT_EQ(ev.back(), "finish");
  EXPECT_TRUE(log.contains("Download of " + srv.url("/slow") + " terminated"));
  gate.release();
}

TEST_F(HttpClientTest, cancelBeforeTheTransferStillReportsAnError)
{
  srv.reply("/c", {.body = "ok"});
  RecordingHttpCallback cb;
  // Holds the request thread inside its start callback, so the cancel lands before the transfer
  // without relying on timing.
  cb.holdStart();
  TsHttp::RequestId r = client.getUrl(srv.url("/c"), &cb);
  ASSERT_TRUE(cb.waitStarted(kWaitMs));
  EXPECT_TRUE(client.cancel(r));
  cb.releaseStart();
  ASSERT_TRUE(cb.waitFinished(kWaitMs));
  // The start callback agreed to the request, yet the cancel wins: the transfer ends with 42 and
  // the server sees nothing.
  EXPECT_EQ(cb.events(), (Events{"start", "error:42", "finish"}));
  EXPECT_TRUE(srv.requests().empty());
}

TEST_F(HttpClientTest, cancelOfADeletedRequestAnswersFalse)
{
  srv.reply("/d", {.body = "ok"});
  RecordingHttpCallback cb;
  TsHttp::RequestId r = client.getUrl(srv.url("/d"), &cb);
  ASSERT_TRUE(cb.waitFinished(kWaitMs));
  client.stopAllRequests(); // deletes every finished request
  EXPECT_FALSE(client.cancel(r));
  // The id that stands for no request is accepted and answers false.
  EXPECT_FALSE(client.cancel(TsHttp::RequestId::none));
  EXPECT_EQ(cb.events(), (Events{"start", "headers", "done", "finish"}));
}

TEST_F(HttpClientTest, sendsClientIdAndUserAgent)
{
  srv.reply("/id", {.body = "ok"});
  RecordingHttpCallback a, b;
  run(a, [&] { client.getUrl(srv.url("/id"), &a); });
  // Set between two finished requests, so the first shows the bare agent and the second the one
  // with the text appended.
  client.setClientText("launcher 1.2");
  run(b, [&] { client.getUrl(srv.url("/id"), &b); });
  auto reqs = srv.requests("/id");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("X-Client-Id"), tsGetClientId());
  EXPECT_FALSE(reqs[0].header("X-Client-Id").empty());
  EXPECT_EQ(reqs[0].header("User-Agent"), "tessor2 lib");
  EXPECT_EQ(reqs[1].header("User-Agent"), "tessor2 lib / launcher 1.2");
}

TEST_F(HttpClientTest, protocolLimits)
{
  srv.reply("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
  srv.reply("/tofile", {.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
  struct Case
  {
    std::string url;
    int code;
  } cases[] = {
      {srv.url("/loop"), 47},      // too many redirects: the loop ends
      {srv.url("/tofile"), 1},     // a redirect may not leave http/https
      {"file:///etc/hostname", 1}, // nor may the URL itself
      {"ftp://127.0.0.1:1/x", 1},
  };
  // Code 47 is CURLE_TOO_MANY_REDIRECTS and 1 is CURLE_UNSUPPORTED_PROTOCOL. The callback hears
  // the same three events whether the URL itself or a redirect is refused.
  for (const Case &c : cases)
  {
    RecordingHttpCallback cb;
    run(cb, [&] { client.getUrl(c.url, &cb); });
    EXPECT_EQ(cb.events(), (Events{"start", "error:" + std::to_string(c.code), "finish"})) << c.url;
  }
  // The first request is not a redirect, hence the one extra: a limit of 5 would give 6 requests.
  EXPECT_EQ(srv.requests("/loop").size(), size_t(TS_HTTP_MAX_REDIRECTS) + 1);
}

TEST_F(HttpClientTest, totalTimeoutEndsASlowAnswer)
{
  srv.reply("/late", {.body = "late", .delayMs = 5000});
  RecordingHttpCallback cb;
  // The 1 is the total time limit, well below the server's delay of 5000 ms; 28 is
  // CURLE_OPERATION_TIMEDOUT.
  run(cb, [&] { client.getEx(srv.url("/late"), {}, 0, 1, 0, &cb); });
  EXPECT_EQ(cb.events(), (Events{"start", "error:28", "finish"}));
}

TEST_F(HttpClientTest, progressIsReportedForABody)
{
  srv.reply("/big", {.body = std::string(1 << 20, 'b')});
  RecordingHttpCallback cb;
  run(cb, [&] { client.getUrl(srv.url("/big"), &cb); });
  EXPECT_GT(cb.progressCalls(), 0);
  EXPECT_EQ(cb.body().size(), size_t(1 << 20));
}

TEST_F(HttpClientTest, verboseTraceHidesSecretsAndBodies)
{
  srv.reply("/v", {.body = "the-answer-body"});
  client.setVerbose(true);
  TsLogCapture log;
  RecordingHttpCallback a, b;
  run(a, [&] { client.get(srv.url("/v"), {{"password", "hunter2"}, {"user", "bob"}}, &a); });
  run(b, [&] { client.post(srv.url("/v"), {{"token", "s3cret"}}, &b); });
  // The server still gets the real password: only the log is masked, not the request.
  EXPECT_EQ(srv.requests("/v").at(0).param("password"), "hunter2");
  // Masking goes by field name, so the harmless "user" stays readable.
  EXPECT_TRUE(log.anyContains("password=***&user=bob"));
  EXPECT_TRUE(log.anyContains("User-Agent: tessor2 lib"));
  EXPECT_FALSE(log.anyContains("hunter2"));
  // The token travels in the POST body, so it must be missing from the trace just like the
  // answer's body.
  EXPECT_FALSE(log.anyContains("s3cret"));
  EXPECT_FALSE(log.anyContains("the-answer-body"));
}

TEST_F(HttpClientTest, tlsVerifiesAgainstTheHostsCaBundle)
{
  const TestCa &ca = TestCa::shared();
  ASSERT_TRUE(ca.ok());
  // A second authority that did not sign the server's certificate, used for the wrong bundle
  // below.
  TestCa otherCa;
  ASSERT_TRUE(otherCa.ok());
  TestHttpServer https(ca);
  ASSERT_TRUE(https.ok());
  https.reply("/s", {.body = "secure"});

  RecordingHttpCallback noBundle, wrongBundle, rightBundle, otherHost;
  run(noBundle, [&] { client.getUrl(https.url("/s"), &noBundle); });
  // 60 is CURLE_PEER_FAILED_VERIFICATION: with no bundle set, the test authority is unknown and
  // the transfer must fail.
  EXPECT_EQ(noBundle.errors(), std::vector<int>{60});

  client.setCaBundle("localhost", ca.caFile()); // another host's bundle does not apply
  run(otherHost, [&] { client.getUrl(https.url("/s"), &otherHost); });
  EXPECT_EQ(otherHost.errors(), std::vector<int>{60});

  // Now the host matches but the authority does not, which shows that a bundle is really checked
  // and not merely present.
  client.setCaBundle("127.0.0.1", otherCa.caFile());
  run(wrongBundle, [&] { client.getUrl(https.url("/s"), &wrongBundle); });
  EXPECT_EQ(wrongBundle.errors(), std::vector<int>{60});

  client.setCaBundle("127.0.0.1", ca.caFile()); // replaces the earlier path
  run(rightBundle, [&] { client.getUrl(https.url("/s"), &rightBundle); });
  EXPECT_EQ(rightBundle.events(), (Events{"start", "headers", "done", "finish"}));
  EXPECT_EQ(rightBundle.body(), "secure");
}

TEST_F(HttpClientTest, requestSyncPostsOnTheCallingThread)
{
  srv.reply("/sync", {.body = "answer"});
  TsHttp::Bytes answer;
  // Starts at a value no outcome uses, so the 0 expected below proves that requestSync wrote it.
  int error = -1;
  // There is no callback here: the result comes back through the return value, the answer bytes
  // and the error code.
  EXPECT_TRUE(client.requestSync(srv.url("/sync"), {{"a", "b c"}}, 0, 0, answer, error));
  EXPECT_EQ(std::string(answer.begin(), answer.end()), "answer");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(srv.requests("/sync").at(0).body, "a=b+c");

  // No reply is set up for this path, so the server's 404 gives the same 22 as in an asynchronous
  // request.
  EXPECT_FALSE(client.requestSync(srv.url("/nothing"), {}, 0, 0, answer, error));
  EXPECT_EQ(error, 22);

  TestRefusedPort closed;
  ASSERT_NE(closed.port(), 0);
  EXPECT_FALSE(client.requestSync(closed.url("/x"), {}, 0, 0, answer, error));
  // 7 is CURLE_COULDNT_CONNECT, which tells a refused connection from an HTTP error status.
  EXPECT_EQ(error, 7);
}
