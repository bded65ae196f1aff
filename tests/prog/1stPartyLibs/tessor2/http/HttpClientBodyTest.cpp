// Answer bodies in memory: room taken from the announced length (never more than a bound, since
// a server may announce far more than it sends), and the body released once its request has made
// its final report.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "httpWait.h"
#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestHttpServer.h"
#include "tessor2/http/TsHttp.h"

namespace
{

using Events = std::vector<std::string>;

// Answers one connection on 127.0.0.1 with fixed bytes, then closes it. With a trickle, the bytes
// after the first `head` ones go out `trickle` at a time, one such piece per second, until the
// client leaves or the server ends.
class OneShotServer
{
public:
  explicit OneShotServer(std::string answer, size_t head = std::string::npos, size_t trickle = 0)
      : answer_(std::move(answer))
  {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread(
        [this, head, trickle]
        {
          int c = accept(fd_, nullptr, nullptr);
          if (c < 0) return;
          char request[4096];
          (void)!recv(c, request, sizeof(request), 0);
          const size_t first = std::min(head, answer_.size());
          bool sent = send(c, answer_.data(), first, MSG_NOSIGNAL) == ssize_t(first);
          for (size_t at = first; sent && at < answer_.size() && !ending_; at += trickle)
          {
            for (int i = 0; i < 10 && !ending_; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const size_t n = std::min(trickle, answer_.size() - at);
            sent = send(c, answer_.data() + at, n, MSG_NOSIGNAL) == ssize_t(n);
          }
          close(c);
        });
  }
  ~OneShotServer()
  {
    ending_ = true;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR); // ends an accept() still waiting
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return port_ > 0; }
  std::string url(const std::string &path) const
  {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

private:
  std::string answer_;
  std::atomic<bool> ending_{false};
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Keeps where the body handed to onDone lives, and what it held once onFinish came.
class BodyWatch : public RecordingHttpCallback
{
public:
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override
  {
    seen = &body;
    RecordingHttpCallback::onDone(url, body);
  }
  void onFinish(const std::string &url) override
  {
    // The request object lives until its thread ends, so the vector may still be looked at.
    capacityAtFinish = seen ? seen->capacity() : size_t(-1);
    RecordingHttpCallback::onFinish(url);
  }
  const std::vector<uint8_t> *seen = nullptr;
  size_t capacityAtFinish = size_t(-1);
};

} // namespace

TEST(HttpClientBodyTest, theBodyIsReleasedWhenTheFinalReportIsDone)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  const std::string body(3 << 20, 'b');
  srv.reply("/big", {.body = body, .contentType = "application/octet-stream"});
  TsHttp client;
  BodyWatch cb;
  client.getUrl(srv.url("/big"), &cb);
  ASSERT_TRUE(cb.waitFinished(kWaitMs));
  EXPECT_EQ(cb.body(), body);
  EXPECT_EQ(cb.capacityAtFinish, 0u);
}

TEST(HttpClientBodyTest, anAnnouncedLengthFarBeyondWhatComesIsNoReasonToFail)
{
  // A terabyte announced, three bytes sent: the transfer ends as a short answer, nothing more.
  OneShotServer srv(
      "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\nContent-Type: text/plain\r\n\r\nabc");
  ASSERT_TRUE(srv.ok());
  TsHttp client;
  RecordingHttpCallback cb;
  client.getUrl(srv.url("/huge"), &cb);
  ASSERT_TRUE(cb.waitFinished(kWaitMs));
  EXPECT_EQ(cb.events(), (Events{"start", "error:18", "finish"}));
}

// No answer waits without bound: a server that announces two gigabytes and sends a hundred bytes a
// second (above the old 64 bytes a second) ends with the time-out code once the transfer has stayed
// below the low-speed limit for the low-speed time (shortened here to 2 s; with the default 60 s the
// wait below would end first).
TEST(HttpClientBodyTest, aTrickleBelowTheLowSpeedLimitEndsTheTransfer)
{
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\nContent-Type: text/plain\r\n\r\n";
  OneShotServer srv(head + std::string(10000, 't'), head.size(), 100);
  ASSERT_TRUE(srv.ok());
  TsHttp client;
  EXPECT_EQ(client.settings().lowSpeedLimit, 1024);
  EXPECT_EQ(client.settings().lowSpeedTime, 60);
  client.setLowSpeed(1024, 2);
  RecordingHttpCallback cb;
  client.getUrl(srv.url("/trickle"), &cb);
  ASSERT_TRUE(cb.waitFinished(kWaitMs));
  EXPECT_EQ(cb.events(), (Events{"start", "error:28", "finish"}));
}

// A request's answer cap refuses a larger answer: one that announces its length at once, one without
// a length once its bytes pass the cap. An answer of exactly the cap is taken.
TEST(HttpClientBodyTest, anAnswerOverTheRequestsCapIsRefused)
{
  TestHttpServer srv;
  ASSERT_TRUE(srv.ok());
  srv.reply("/big", {.body = std::string(5000, 'b'), .contentType = "application/octet-stream"});
  srv.reply("/fits", {.body = std::string(1000, 'f'), .contentType = "application/octet-stream"});
  TsHttp client;
  RecordingHttpCallback announced, fits;
  client.getUrl(srv.url("/big"), &announced, 1000);
  client.get(srv.url("/fits"), {}, &fits, 1000);
  ASSERT_TRUE(announced.waitFinished(kWaitMs));
  ASSERT_TRUE(fits.waitFinished(kWaitMs));
  EXPECT_EQ(announced.events(), (Events{"start", "error:63", "finish"}));
  EXPECT_EQ(fits.events(), (Events{"start", "headers", "done", "finish"}));

  OneShotServer unannounced("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(100000, 'u'));
  ASSERT_TRUE(unannounced.ok());
  RecordingHttpCallback streamed;
  client.getUrl(unannounced.url("/stream"), &streamed, 1000);
  ASSERT_TRUE(streamed.waitFinished(kWaitMs));
  EXPECT_EQ(streamed.events(), (Events{"start", "error:63", "finish"}));
}
