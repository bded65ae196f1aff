// TestHttpServer: an in-process HTTP or HTTPS server on 127.0.0.1 (an ephemeral port), scripted
// per test. Every request is recorded; each path answers with a fixed reply, a list of replies
// given in turn, or a handler's computed reply. A reply can be delayed, held until the test
// releases it, stall in the middle of its body, or drop the connection after its headers.
//
//   TestHttpServer srv;                                   // or TestHttpServer srv(TestCa::shared());
//   srv.reply("/a", {.status = 200, .body = "hello"});
//   TestGate gate;
//   srv.reply("/slow", {.body = std::string(1000, 'x'), .stallAfter = 10, .gate = gate});
//   client.get(srv.url("/a"), ...);
//   ASSERT_TRUE(gate.waitArrived(5000));                  // the request has reached the server
//   gate.release();
//
// Unknown paths answer 404. The destructor releases every held or stalled reply and stops the
// server.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TestCa;

namespace httplib
{
class Server;
}

// A point where the server's handler waits for the test: the handler marks its arrival, then waits
// until release() (or the server's end). A copyable handle: copies share one state, so a gate may
// be destroyed before the server that used it.
class TestGate
{
public:
  TestGate();

  // True once a request has arrived at the gate (within ms milliseconds).
  bool waitArrived(int ms) const;
  // Lets every held request (now and later) go on.
  void release() const;
  // Server side: marks the arrival, then waits for release().
  void arriveAndWait() const;

private:
  struct State
  {
    std::mutex mutex;
    std::condition_variable cv;
    bool arrived = false;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

struct TestHttpReply
{
  int status = 200;
  std::string body{};
  std::string contentType = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers{};
  int delayMs = 0;                // waits this long before answering (server side)
  size_t stallAfter = size_t(-1); // sends this many body bytes, then waits for the gate or the end
  bool close = false;             // sends the headers, then drops the connection without a body
  std::optional<TestGate> gate{}; // without stallAfter: the whole answer waits for the gate
};

struct TestHttpRequest
{
  std::string method;
  std::string path;
  std::string target; // path and raw query as sent
  std::string body{};
  std::multimap<std::string, std::string> headers; // names as httplib keeps them (case-insensitive look-up)
  std::multimap<std::string, std::string> params;  // decoded query and form parameters
  // Parts of a multipart/form-data body: name -> (file name, content type, content).
  struct Part
  {
    std::string filename, contentType, content;
  };
  std::multimap<std::string, Part> parts;
  // A POST's parts as (name, part), in the order they came on the wire.
  std::vector<std::pair<std::string, Part>> partSequence;

  // The first value of a header (case-insensitive name), empty when absent.
  std::string header(const std::string &name) const;
  bool hasHeader(const std::string &name) const;
  // The first value of a parameter, empty when absent.
  std::string param(const std::string &name) const;
};

class TestHttpServer
{
public:
  using Handler = std::function<TestHttpReply(const TestHttpRequest &)>;

  // A plain HTTP server.
  TestHttpServer();
  // An HTTPS server with the CA's server certificate.
  explicit TestHttpServer(const TestCa &ca);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer &) = delete;
  TestHttpServer &operator=(const TestHttpServer &) = delete;

  // True when the server listens.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "http(s)://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string &path) const;

  // Every request of the path (any method) gets this reply.
  void reply(const std::string &path, TestHttpReply r);
  // Requests of the path get the replies in turn; the last one repeats.
  void sequence(const std::string &path, std::vector<TestHttpReply> replies);
  // Requests of the path get the handler's reply (called on a server thread).
  void handle(const std::string &path, Handler h);

  // Copies of the requests received so far, in arrival order.
  std::vector<TestHttpRequest> requests() const;
  // The requests of one path.
  std::vector<TestHttpRequest> requests(const std::string &path) const;

private:
  void start();
  // Answers a request recorded as rec (its body already read).
  void serve(TestHttpRequest rec, void *res);
  // Waits ms milliseconds unless the server ends first.
  void pause(int ms);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  std::atomic<bool> listenEnded_{false};

  mutable std::mutex mutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<TestHttpRequest> requests_;
  std::vector<TestGate> gates_; // gates seen, released at the end
};
