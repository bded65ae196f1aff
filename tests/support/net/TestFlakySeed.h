// TestFlakySeed: a web seed that behaves as a CDN under load does, in front of a real one. It passes
// each HTTP request on to a server on 127.0.0.1 (nginx serving the game) and its answer back, unless
// told to answer one request, or every request, with an error status, or to refuse connections for
// a while (the connections it holds are cut, new ones refused: the port stays its own meanwhile).
//
//   TestNginx web;
//   TestFlakySeed seed(web.port());
//   ASSERT_TRUE(seed.ok());
//   seed.failNext(503);            // the next request gets "503 Service Unavailable"
//   seed.refuse(true); ...; seed.refuse(false);
//
// Requests are taken one at a time per connection, each answer whole before the next request.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TestFlakySeed
{
public:
  // Listens on a free loopback port and passes requests on to 127.0.0.1:upstreamPort.
  explicit TestFlakySeed(int upstreamPort);
  // Cuts every connection and waits for its threads.
  ~TestFlakySeed();
  TestFlakySeed(const TestFlakySeed &) = delete;
  TestFlakySeed &operator=(const TestFlakySeed &) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string url(const std::string &path) const;

  // The next request is answered with this status and an empty body; the ones after it pass.
  void failNext(int status);
  // Every request is answered with this status; 0: none is.
  void failAll(int status);
  // true: the connections held are cut and new ones refused until refuse(false).
  void refuse(bool on);

  // Requests answered with an error status so far, and requests passed on.
  int failed() const { return failed_.load(); }
  int passed() const { return passed_.load(); }

private:
  void acceptLoop();
  void serve(int client);
  // The status to answer the next request with; 0: pass it on.
  int takeFailure();
  void track(int fd, bool add);

  int upstreamPort_;
  int port_ = 0;
  int reserveFd_ = -1; // bound to the port and never listening: holds it while connections are refused
  std::atomic<bool> stop_{false};
  std::atomic<bool> refusing_{false};
  std::atomic<bool> listening_{false};
  std::atomic<int> failNext_{0};
  std::atomic<int> failAll_{0};
  std::atomic<int> failed_{0};
  std::atomic<int> passed_{0};
  std::thread acceptor_;
  std::mutex mutex_;      // guards the two below
  std::set<int> open_;    // sockets of the connections being served, both sides
  std::vector<std::thread> workers_;
};
