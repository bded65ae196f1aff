// The services a game update meets, all on loopback: an HTTPS double of the package master (version
// check, manifest download through a mirror) and of the CDN configuration, nginx as web seed and a
// python3-libtorrent seeder, for games published with the game maker; and the updater program run against
// them.
//
//   UpdaterServices services;
//   ASSERT_TRUE(services.publish(1)) << services.problem;
//   UpdaterRun run(services, {"-p", "game", "-f", services.gameFolder()});
//   EXPECT_EQ(run.wait(), 0) << run.output();
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/bt/TestBtPeer.h"
#include "support/net/TestFlakySeed.h"
#include "support/net/TestHttpServer.h"
#include "support/net/TestNginx.h"
#include "support/net/TestTempDir.h"

class UpdaterServices
{
public:
  // Game of this many bytes by default: a few pieces per file, seconds to fetch.
  static constexpr uint64_t kGameSize = 3 << 20;

  // webSeedRate: bytes per second the web seed sends for one request; 0: no limit.
  explicit UpdaterServices(uint64_t gameSize = kGameSize, int webSeedRate = 0);
  ~UpdaterServices();

  // Makes version N of the sample game under the web seed's root, its manifest and torrent, starts a
  // seeder for it and has the package master answer with that version and manifest.
  bool publish(int version);
  // Serves these bytes as the manifest from now on (the version answer stays).
  void serveManifest(const std::string &bytes);
  // The CDN configuration answer; by default it names the web seed of the published version.
  void cdnAnswer(const TestHttpReply &reply);

  std::string gameFolder() const { return dir_.file("Games/game"); }
  std::string file(const std::string &relative) const { return gameFolder() + "/" + relative; }
  // The published files of a version, and its manifest bytes.
  std::string publishedFolder(int version) const;
  std::string manifest(int version) const;
  // True when every file of the version's manifest is in the game folder with the published bytes
  // and nothing the version dropped is left; what differs goes to *problem.
  bool gameMatches(int version, std::string *problem) const;
  // Bytes nginx has sent as web seed so far.
  uint64_t webSeedBytes() const;
  // The bytes the web seed sent to the runs that have ended: waits (bounded) until it holds no
  // connection first, since nginx counts a request only once it is over.
  uint64_t settledWebSeedBytes() const;
  // The web seed's address of a path ("/" gives the seed's base, as the CDN answer names it).
  std::string webSeedUrl(const std::string &path) const { return seed_.url(path); }
  // Names this web seed alone in the CDN answer (its base URL, "http://127.0.0.1:<port>/").
  void onlyWebSeed(const std::string &url);
  // A web seed that can be told to fail (an error status, connections refused) in front of nginx,
  // named alone in the CDN answer from the first call on; it lives as long as the services.
  TestFlakySeed &flakySeed();
  // Holds the web seed still (true) or lets it go on (false): while held it sends nothing more, so a
  // download from it stands where it is.
  void holdWebSeed(bool held) { seed_.hold(held); }
  int peerPort() const { return peer_ ? peer_->port() : 0; }

  TestHttpServer &web() { return web_; }
  const TestTempDir &dir() const { return dir_; }
  // The environment the updater runs with: the services' hosts and authority, its own data and
  // runtime folders, then the extra entries.
  std::vector<std::string> environment() const;
  // "NAME=value" entries added to the updater's environment (deployment settings of a test).
  std::vector<std::string> extraEnvironment;

  std::string problem;

private:
  uint64_t gameSize_;
  TestTempDir dir_;
  TestHttpServer web_;
  TestNginx seed_;
  std::unique_ptr<TestBtPeer> peer_;
  std::unique_ptr<TestFlakySeed> flaky_;
  int version_ = 0;
};

// One run of the updater program in a folder of its own, output to files; killed when still running
// at the end.
class UpdaterRun
{
public:
  // environment: "NAME=value" entries that take the place of the services' and the test's own entries
  // of the same names (or come on top of them). wrapper: a program (looked up on PATH) and its first
  // arguments that run the updater, whose path and arguments follow them ("unshare", "-m", ...); none:
  // the updater runs itself.
  UpdaterRun(const UpdaterServices &services, const std::vector<std::string> &args,
             const std::vector<std::string> &environment = {}, const std::vector<std::string> &wrapper = {});
  ~UpdaterRun();

  // Waits up to ms for the end: the exit code, or -1 (after killing it) when it did not end.
  int wait(int ms = 45000);
  // Waits up to ms until the output (standard output and the log) holds the text.
  bool waitFor(const std::string &text, int ms = 30000) const;
  // Waits until the run has fetched some of the game but not all of it: the downloading stage, then a
  // progress line between least% (1% by default) and 90% (the line comes about once a second, so no
  // single figure is sure to appear). False when that was not seen within 30 s.
  bool waitMidDownload(int least = 1) const;
  void signal(int sig) const;
  std::string out() const;
  std::string err() const;
  // Both, for failure messages.
  std::string output() const { return "--- stdout\n" + out() + "\n--- stderr\n" + err(); }

private:
  TestTempDir folder_;
  pid_t pid_ = -1;
  int code_ = -1;
};
