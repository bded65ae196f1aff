/*
 * Writes a one-server nginx configuration into the object's temporary folder, runs nginx on it as
 * a child process and reads its log files back. The constructor makes the folders first and then
 * tries ports; port_ stays 0 until a started server listens, and ok() and url() rest on it. hold()
 * and the destructor signal that same child.
 */
#include "support/net/TestNginx.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/net/testLocalPorts.h"

TestNginx::TestNginx(Options options) : options_(std::move(options))
{
  std::error_code ec;
  std::filesystem::create_directories(root(), ec);
  std::filesystem::create_directories(dir_.file("temp"), ec);
  // Another process may take the chosen port first: a few attempts on fresh ports.
  for (int attempt = 0; attempt < 5 && !ok(); ++attempt)
    if (const int port = testFreePort()) startOn(port);
}

bool TestNginx::startOn(int port)
{
  const std::string temp = dir_.file("temp");
  {
    // The inner block closes the stream at its end, so the whole file is written before nginx is
    // started on it.
    std::ofstream conf(dir_.file("nginx.conf"));
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "error_log " << dir_.file("error.log") << ";\npid " << dir_.file("nginx.pid") << ";\n"
         << "events { worker_connections 64; }\nhttp {\n";
    if (options_.logTimes) conf << "  log_format timed '$msec $request_time $status $request';\n";
    conf << "  access_log "
         << (options_.logAccess ? dir_.file("access.log") + (options_.logTimes ? " timed" : " combined")
                                : std::string("off"))
         << ";\n  sendfile on;\n";
    // Each path is set so that nginx does not fall back to its built-in folders, which an ordinary
    // user may be unable to write. nginx makes only the last level itself, so "temp" must already
    // exist.
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf << "  " << kind << "_temp_path " << temp << "/" << kind << ";\n";
    conf << "  server {\n    listen 127.0.0.1:" << port << ";\n";
    // nginx rejects a configuration that lists the same address and port twice in one server, so
    // the default address is not written again.
    if (options_.address != "127.0.0.1") conf << "    listen " << options_.address << ":" << port << ";\n";
    if (options_.limitRate > 0) conf << "    limit_rate " << options_.limitRate << ";\n";
    conf << "    root " << root() << ";\n    location / { }\n  }\n}\n";
  }
  if (!testStartServer(server_, {"nginx", "-c", dir_.file("nginx.conf"), "-p", dir_.path()}, dir_.file("nginx.out"),
                       port, kTestWaitMs))
    return false;
  port_ = port;
  return true;
}

TestNginx::~TestNginx()
{
  hold(false); // a held server would take its SIGTERM only once let go
  server_.stop();
}

void TestNginx::hold(bool held)
{
  // held_ keeps repeated calls from sending a second signal, and without a child there is nothing
  // to signal.
  if (held == held_ || server_.pid() <= 0) return;
  kill(server_.pid(), held ? SIGSTOP : SIGCONT);
  held_ = held;
}

std::string TestNginx::accessLog() const
{
  std::ifstream f(dir_.file("access.log"));
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TestNginx::waitIdle(int ms) const
{
  return testWaitFor(ms, [&] { return server_.openConnections() == 0; });
}

std::string TestNginx::log() const
{
  std::stringstream s;
  for (const char *name : {"nginx.out", "error.log"})
  {
    std::ifstream f(dir_.file(name));
    s << f.rdbuf();
  }
  return s.str();
}
