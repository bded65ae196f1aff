/*
 * Tests the posting of data over HTTP, first through the curl callbacks alone and then through
 * whole jobs against local servers. A post runs on a sender thread, so its outcome is read from
 * the captured engine log and from the requests the server recorded. Tests therefore set up the
 * reply, call send_async, wait for a log line and only then check. A gate holds a reply back where
 * a test needs a post to be still under way.
 */
#include "gameLibs/httpJob/httpJob.h"

#include "prog/engine2/baseUtil/assertRecorder.h"
#include "support/engineLogCapture.h"
#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
// Waits up to ms milliseconds for the text in the captured engine log.
bool wait_for_log(const EngineLogCapture &log, const std::string &text, int ms = 10000)
{
  // The time is the sum of the sleeps, not a clock reading, so the real wait can be longer. The
  // log is looked at before the bound is tested: ms = 10 gives three looks, at 0, 5 and 10, and ms
  // = 0 still gives one.
  for (int waited = 0; !log.contains(text); waited += 5)
  {
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Each test sets the module up and waits for its senders before it ends.
class HttpJobTest : public ::testing::Test
{
protected:
  HttpJobTest() { http_job::init(); }
  ~HttpJobTest() override { http_job::shutdown(); }

  // The sender thread's last line.
  bool waitDone(int ms = 10000) { return wait_for_log(log_, "http_job::SenderThread::execute: done", ms); }

  // As a member it exists before the constructor's body calls init and until after the
  // destructor's body has called shutdown, so the capture spans both.
  EngineLogCapture log_;
};

TEST(HttpJobCurlTest, readHandsOutThePacketInPiecesAndSeekStaysInside)
{
  const std::string body = "0123456789";
  http_job::Packet packet(body.data(), int(body.size()));
  char buf[16];
  EXPECT_EQ(http_job::curl::read(buf, 1, 4, &packet), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // There is room for 2 * 8 = 16 bytes but only 6 are left; the result counts bytes, not items of
  // size 2.
  EXPECT_EQ(http_job::curl::read(buf, 2, 8, &packet), 6u);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(http_job::curl::read(buf, 1, 16, &packet), 0u);

  struct Case
  {
    int64_t start, offset;
    int origin;
    int result;
    int64_t pos; // position afterwards
  } cases[] = {
      {7, 2, SEEK_SET, 0, 2},  {7, -3, SEEK_CUR, 0, 4}, {7, -1, SEEK_END, 0, 9}, {7, 0, SEEK_END, 0, 10},
      {7, 11, SEEK_SET, 2, 7}, {7, -8, SEEK_CUR, 2, 7}, {7, 1, SEEK_END, 2, 7},
  };
  for (const Case &c : cases)
  {
    // Starting at 7 shows that a refused seek leaves the position alone. The packet has 10 bytes:
    // -3 from 7 gives 4, and 10 itself is allowed as the end, while 11 and -1 are refused with 2.
    packet.readPos = c.start;
    EXPECT_EQ(http_job::curl::seek(&packet, c.offset, c.origin), c.result) << c.offset << " " << c.origin;
    EXPECT_EQ(packet.readPos, c.pos) << c.offset << " " << c.origin;
  }
  packet.readPos = 9;
  EXPECT_EQ(http_job::curl::read(buf, 1, 16, &packet), 1u);
  EXPECT_EQ(buf[0], '9');

  AssertRecorder asserts;
  // Origin 3 is none of SEEK_SET, SEEK_CUR and SEEK_END.
  EXPECT_NE(http_job::curl::seek(&packet, 0, 3), 0);
  ASSERT_EQ(asserts.failures.size(), 1u);
}

TEST(HttpJobCurlTest, writeKeepsOnlyTheStartOfAHugeAnswer)
{
  std::string answer;
  const std::string chunk(3000, 'a');
  // The full length is returned even when bytes are dropped, because libcurl takes a smaller count
  // as an error and aborts the transfer.
  EXPECT_EQ(http_job::curl::write(chunk.data(), 1, chunk.size(), &answer), chunk.size());
  EXPECT_EQ(http_job::curl::write(chunk.data(), 3, 1000, &answer), chunk.size());
  EXPECT_EQ(answer.size(), http_job::MAX_ANSWER_KEPT);
}

TEST(HttpJobModuleTest, noJobWithoutTheModule)
{
  // This test doesn't use the fixture, so init has not been called for it; each of the two calls
  // below raises one assertion.
  AssertRecorder asserts;
  const char data[] = "x";
  EXPECT_EQ(http_job::make_job("http://127.0.0.1:1/x", data, 1, "agent", 5), nullptr);
  EXPECT_FALSE(http_job::send_async("http://127.0.0.1:1/x", data, 1, "agent", 5));
  ASSERT_EQ(asserts.failures.size(), 2u);
  EXPECT_EQ(asserts.failures[0].expr, "inited");
}

TEST_F(HttpJobTest, postsTheExactBytesWithAgentAndLogsTheAnswer)
{
  TestHttpServer server;
  server.reply("/obj", {.status = 200, .body = "stored"});
  // The length is passed explicitly because the body holds zero bytes: 4 + 2 + 1 + 1 + 4 = 12.
  // Content-Length below shows that sending didn't stop at the first zero.
  std::string body("\x05\x00\x00\x00{}\n\x00tail", 12);
  ASSERT_TRUE(http_job::send_async(server.url("/obj").c_str(), body.data(), int(body.size()), "Pravel", 5,
                                   "EventLog"));
  ASSERT_TRUE(waitDone());
  auto requests = server.requests("/obj");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].header("Content-Length"), "12");
  EXPECT_EQ(requests[0].header("User-Agent"), "Pravel");
  EXPECT_TRUE(log_.contains("http_job::SenderThread::execute: sending data"));
  EXPECT_TRUE(log_.contains(server.url("/obj") + " responded with 200: \"stored\""));
  EXPECT_FALSE(log_.contains("[E]"));
}

TEST_F(HttpJobTest, failuresAreLoggedWithTheSizeAndTheUrl)
{
  // A server that does not answer within the time-out, and one whose certificate nobody trusts.
  TestHttpServer slow;
  TestGate gate;
  slow.reply("/obj", {.gate = gate});
  TestHttpServer tls(TestCa::shared());
  tls.reply("/obj", {.body = "never"});

  const char data[] = "abc";
  ASSERT_TRUE(http_job::send_async(slow.url("/obj").c_str(), data, 3, "Pravel", 1));
  ASSERT_TRUE(wait_for_log(log_, "Could not sent 3 bytes to " + slow.url("/obj") + ": "));
  ASSERT_TRUE(waitDone());
  EXPECT_TRUE(log_.contains(slow.url("/obj") + " responded with 0: \"\""));
  gate.release();

  // Without this, waitDone would be satisfied at once by the first sender's last line.
  log_.clear();
  ASSERT_TRUE(http_job::send_async(tls.url("/obj").c_str(), data, 3, "Pravel", 5));
  ASSERT_TRUE(wait_for_log(log_, "Could not sent 3 bytes to " + tls.url("/obj") + ": "));
  ASSERT_TRUE(waitDone());
  // The TLS handshake fails before a request is sent, so the server has none to record.
  EXPECT_TRUE(tls.requests().empty());
}

TEST_F(HttpJobTest, waitSendersEndsWithTheLastPostOrAtTheBound)
{
  EXPECT_TRUE(http_job::wait_senders(0)) << "nothing under way";
  TestHttpServer server;
  TestGate gate;
  server.reply("/held", {.body = "late", .gate = gate});
  server.reply("/quick", {.body = "ok"});
  const char data[] = "abc";
  ASSERT_TRUE(http_job::send_async(server.url("/quick").c_str(), data, 3, "Pravel", 5));
  ASSERT_TRUE(http_job::send_async(server.url("/held").c_str(), data, 3, "Pravel", 5));
  ASSERT_TRUE(gate.waitArrived(5000));
  // One post is still held by the server: the bound ends the wait.
  EXPECT_FALSE(http_job::wait_senders(100));
  gate.release();
  EXPECT_TRUE(http_job::wait_senders(10000));
  // No further wait is needed here: once wait_senders returns true, both answers must already be
  // in the log.
  EXPECT_TRUE(log_.contains(server.url("/held") + " responded with 200: \"late\""));
  EXPECT_TRUE(log_.contains(server.url("/quick") + " responded with 200: \"ok\""));
}

TEST_F(HttpJobTest, shutdownWhileSendingLeavesTheSenderWorking)
{
  TestHttpServer server;
  TestGate gate;
  server.reply("/obj", {.body = "late", .gate = gate});
  const char data[] = "abc";
  ASSERT_TRUE(http_job::send_async(server.url("/obj").c_str(), data, 3, "Pravel", 5));
  ASSERT_TRUE(gate.waitArrived(5000));
  // The gate is still closed, so shutdown has to return while the post is under way; if it waited
  // without a bound, the release below would never be reached.
  http_job::shutdown();
  gate.release();
  ASSERT_TRUE(waitDone());
  EXPECT_TRUE(log_.contains(server.url("/obj") + " responded with 200: \"late\""));
  http_job::init(); // for the fixture's shutdown
}
} // namespace
