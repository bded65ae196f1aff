// vn-demo-services PUBLISH_FOLDER INFO_FILE
//
// The package master, the CDN configuration service and the launcher's update service of the demo, on
// 127.0.0.1 over HTTPS with a certificate authority made at start: "/tsitem/get_version.php" answers
// PUBLISH_FOLDER/version.txt, "/tsitem/get_tsp.php" names the MD5 of PUBLISH_FOLDER/game.tsp and its
// mirror "/mirror/game.tsp", which serves it, "/launcher/cdn_conf.php" answers
// PUBLISH_FOLDER/cdn_conf.json and the self-updater's "/launcher/version.php" answers
// PUBLISH_FOLDER/launcher_version.txt, each file read at every request (so a new version is published
// by replacing the files; a missing file answers 404). Once it listens it writes INFO_FILE with the
// lines "port N" and "ca PATH" (the authority's bundle) and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"
#include "support/net/testMd5.h"

namespace
{
bool readFile(const std::string &path, std::string &bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return true;
}

TestHttpServer::Handler serveFile(const std::string &path, const char *type)
{
  return [path, type](const TestHttpRequest &request)
  {
    std::string bytes;
    std::fprintf(stderr, "services: %s %s\n", request.method.c_str(), request.target.c_str());
    if (!readFile(path, bytes)) return TestHttpReply{.status = 404, .body = "not published"};
    return TestHttpReply{.body = bytes, .contentType = type};
  };
}
} // namespace

int main(int argc, char **argv)
{
  if (argc != 3)
  {
    std::fprintf(stderr, "Usage: vn-demo-services PUBLISH_FOLDER INFO_FILE\n");
    return 1;
  }
  // Blocked before any server thread starts, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const std::string folder = argv[1], info = argv[2];
  TestCa ca;
  if (!ca.ok())
  {
    std::fprintf(stderr, "vn-demo-services: the certificate authority could not be made\n");
    return 2;
  }
  TestHttpServer web(ca);
  if (!web.ok())
  {
    std::fprintf(stderr, "vn-demo-services: cannot listen\n");
    return 2;
  }
  web.handle("/tsitem/get_version.php", serveFile(folder + "/version.txt", "text/plain"));
  web.handle("/tsitem/get_tsp.php",
             [&](const TestHttpRequest &request)
             {
               std::string bytes;
               std::fprintf(stderr, "services: %s %s\n", request.method.c_str(), request.target.c_str());
               if (!readFile(folder + "/game.tsp", bytes))
                 return TestHttpReply{.status = 404, .body = "not published"};
               return TestHttpReply{.body = testMd5Hex(bytes) + "\n" + web.url("/mirror/game.tsp") + "\n"};
             });
  web.handle("/mirror/game.tsp", serveFile(folder + "/game.tsp", "application/octet-stream"));
  web.handle("/launcher/cdn_conf.php", serveFile(folder + "/cdn_conf.json", "application/json"));
  web.handle("/launcher/version.php", serveFile(folder + "/launcher_version.txt", "text/plain"));

  const std::string temp = info + ".tmp";
  {
    std::ofstream out(temp);
    out << "port " << web.port() << "\nca " << ca.caFile() << "\n";
    if (!out.flush())
    {
      std::fprintf(stderr, "vn-demo-services: cannot write %s\n", info.c_str());
      return 2;
    }
  }
  if (std::rename(temp.c_str(), info.c_str()) != 0) return 2;

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
