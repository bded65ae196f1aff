// Answer bodies in memory: room taken from the announced length (never more than a bound, since
// a server may announce far more than it sends), and the body released once its request has made
// its final report.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestHttpServer.h"
#include "tessor2/http/TsHttp.h"

namespace
{

constexpr int kWaitMs = 20000;
using Events = std::vector<std::string>;

// Answers one connection on 127.0.0.1 with fixed bytes, then closes it.
class OneShotServer
{
public:
  explicit OneShotServer(std::string answer) : answer_(std::move(answer))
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
        [this]
        {
          int c = accept(fd_, nullptr, nullptr);
          if (c < 0) return;
          char request[4096];
          (void)!recv(c, request, sizeof(request), 0);
          (void)!send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
          close(c);
        });
  }
  ~OneShotServer()
  {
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
