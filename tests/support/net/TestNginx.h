// TestNginx: nginx serving a folder over plain HTTP on 127.0.0.1 at a free port. It runs in the
// foreground as one process of the current user (no workers, so no user switch), with its
// configuration, logs and temporary folders under its own temporary folder.
//
//   TestNginx web;
//   ASSERT_TRUE(web.ok()) << web.log();
//   std::ofstream(web.root() + "/a.bin") << "...";
//   client.getUrl(web.url("/a.bin"), &cb);
#pragma once

#include <sys/types.h>

#include <string>

#include "support/net/TestChildProcess.h"
#include "support/net/TestTempDir.h"
#include "support/testWait.h"

class TestNginx
{
public:
  struct Options
  {
    // Every request is written to the access log (off by default: benchmarks measure the server
    // without it).
    bool logAccess = false;
    // With logAccess: each line is "<end> <duration> <status> <request>" instead of the combined
    // format, the end in seconds of the real-time clock and the duration in seconds since nginx read
    // the request's first byte, both to the millisecond ($msec, $request_time).
    bool logTimes = false;
    // Bytes per second sent for one request; 0: no limit.
    int limitRate = 0;
    // The loopback address of url(). nginx listens on it besides 127.0.0.1, so that two servers can
    // stand for two hosts.
    std::string address = "127.0.0.1";
  };

  // Starts nginx and waits (bounded) until it accepts connections.
  explicit TestNginx(bool logAccess = false) : TestNginx(Options{.logAccess = logAccess}) {}
  explicit TestNginx(Options options);
  // Stops nginx (SIGTERM, SIGKILL when it does not end in time) and reaps it.
  ~TestNginx();
  TestNginx(const TestNginx &) = delete;
  TestNginx &operator=(const TestNginx &) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // The folder served as "/".
  std::string root() const { return dir_.file("www"); }
  // "http://<address>:<port>" followed by the path.
  std::string url(const std::string &path) const
  {
    return "http://" + options_.address + ":" + std::to_string(port_) + path;
  }
  // Holds nginx still (SIGSTOP) or lets it go on (SIGCONT): while held, nothing more is sent on any
  // connection, as from a server that stalled, and the bytes a client has are all it gets.
  void hold(bool held);
  // nginx's error log (for failure messages).
  std::string log() const;
  // The requests served so far (logAccess), one line each in nginx's "combined" format (user agent
  // last) or the timed one (logTimes). nginx writes a request's line once it has sent the answer, or
  // once the client went away: a client may have taken the answer in before its line is there.
  std::string accessLog() const;
  // Waits up to ms until nginx holds no connection: every request of the clients that have ended (or
  // closed their connections) is in the access log then. False when connections stay open.
  bool waitIdle(int ms = kTestWaitMs) const;

private:
  // One attempt on one port: true when nginx runs and accepts there.
  bool startOn(int port);

  TestTempDir dir_;
  Options options_;
  TestChildProcess server_;
  int port_ = 0;
  bool held_ = false;
};
