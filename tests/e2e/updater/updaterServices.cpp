/*
 * Stands up loopback doubles of the services a game update talks to, and runs the updater program
 * against them. publish() makes a version's files, manifest and torrent, starts a seeder, links
 * the files into the web seed's tree and only then sets the HTTP answers that name the version.
 * The checks afterwards compare the game folder with those published files. A run gets its
 * environment from the calling process, the services and its own entries, and writes to files,
 * which the waiting methods poll while the child runs.
 */
#include "updaterServices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/net/TestCa.h"
#include "support/net/TestChildProcess.h"
#include "support/net/testMd5.h"
#include "support/testFiles.h"
#include "support/testWait.h"
#include "testPaths.h"
#include "tools/gameMaker/gameMaker.h"

extern char **environ;

// A server that did not start is not reported here but by publish(). The access log has to be on,
// since webSeedBytes() counts from it.
UpdaterServices::UpdaterServices(uint64_t gameSize, int webSeedRate)
    : gameSize_(gameSize), web_(TestCa::shared()), seed_(TestNginx::Options{.logAccess = true, .limitRate = webSeedRate})
{
  std::filesystem::create_directories(gameFolder());
  std::filesystem::create_directories(dir_.file("data"));
  std::filesystem::create_directories(dir_.file("run"));
  // The XDG rules want a runtime folder open to its user alone (mode 0700); create_directories
  // leaves the mode to the umask.
  std::filesystem::permissions(dir_.file("run"), std::filesystem::perms::owner_all);
}

UpdaterServices::~UpdaterServices() = default;

std::string UpdaterServices::publishedFolder(int version) const
{
  return seed_.root() + "/v" + std::to_string(version) + "/game";
}

std::string UpdaterServices::manifest(int version) const
{
  return test_files::read_file(dir_.file("v" + std::to_string(version) + ".tsp"));
}

// The answers are set last, so a publish that fails leaves the ones of the version before in
// place, with the reason in problem.
bool UpdaterServices::publish(int version)
{
  if (!web_.ok() || !seed_.ok())
  {
    problem = "the services did not start: " + seed_.log();
    return false;
  }
  const std::string v = std::to_string(version);
  GameManifest m;
  m.project = "game";
  m.version = v;
  if (!makeSampleGame(publishedFolder(version), gameSize_, version, &problem) ||
      !makeGameManifest(publishedFolder(version), dir_.file("v" + v + ".tsp"), m,
                        dir_.file("v" + v + ".torrent"), &problem))
    return false;
  std::filesystem::create_directories(dir_.file("peer" + v));
  // One seeder at a time: publishing version 2 ends version 1's seeder, while version 1's files
  // stay under the web seed's root.
  peer_ = std::make_unique<TestBtPeer>(dir_.file("v" + v + ".torrent"), seed_.root() + "/v" + v,
                                       dir_.file("peer" + v));
  // The seeder is a program of its own that starts and hashes the version's files: on a loaded machine
  // that takes as long as a program run.
  if (!peer_->ok() ||
      !peer_->waitUntil(kTestProgramWaitMs, [](const TestBtPeer::Status &s) { return s.finished; }))
  {
    problem = "the seeder did not start: " + peer_->log();
    return false;
  }
  // The downloader asks a web seed for <base>/<project>/<version>/<torrent name>/<file>: the
  // published version is also reachable as game/<version> under the web seed's root.
  std::error_code ec;
  std::filesystem::create_directories(seed_.root() + "/game", ec);
  std::filesystem::create_directory_symlink(seed_.root() + "/v" + v, seed_.root() + "/game/" + v, ec);
  if (ec)
  {
    problem = "the web seed folder of version " + v + " was not made: " + ec.message();
    return false;
  }
  version_ = version;
  web_.reply("/tsitem/get_version.php", {.body = v + "\n"});
  serveManifest(manifest(version));
  // Only the web seed is named; a file address in the answer must never reach the downloader.
  cdnAnswer({.body = R"({"status":"OK","seeds":[{"tier":1,"url":")" + seed_.url("/") +
                     R"("},{"tier":2,"url":"file:///etc/"}],"speed_min":0,"speed_good":0})",
             .contentType = "application/json"});
  return true;
}

void UpdaterServices::onlyWebSeed(const std::string &url)
{
  cdnAnswer({.body = R"({"status":"OK","seeds":[{"tier":1,"url":")" + url + R"("}]})",
             .contentType = "application/json"});
}

// Call it after publish(), whose CDN answer names nginx and is replaced here. The answer is set
// only when the seed is made, so a later publish() names nginx again.
TestFlakySeed &UpdaterServices::flakySeed()
{
  if (!flaky_)
  {
    flaky_ = std::make_unique<TestFlakySeed>(seed_.port());
    onlyWebSeed(flaky_->url("/"));
  }
  return *flaky_;
}

void UpdaterServices::serveManifest(const std::string &bytes)
{
  // The master names the file's MD5 and a mirror, which serves the bytes.
  web_.reply("/tsitem/get_tsp.php", {.body = testMd5Hex(bytes) + "\n" + web_.url("/mirror/game.tsp") + "\n"});
  // The digest above is taken from these same bytes, so a manifest altered by a test still comes
  // with a matching MD5.
  web_.reply("/mirror/game.tsp", {.body = bytes, .contentType = "application/octet-stream"});
}

void UpdaterServices::cdnAnswer(const TestHttpReply &reply)
{
  web_.reply("/launcher/cdn_conf.php", reply);
}

// Stops at the first difference; why may be null. The file list is worked out again from the game
// size and version, so an older published version can be checked too.
bool UpdaterServices::gameMatches(int version, std::string *why) const
{
  for (const SampleFile &f : sampleGameFiles(gameSize_, version))
  {
    const std::string have = file(f.path);
    if (!std::filesystem::exists(have) ||
        test_files::read_file(have) != test_files::read_file(publishedFolder(version) + "/" + f.path))
    {
      if (why) *why = f.path + " differs from version " + std::to_string(version);
      return false;
    }
  }
  // For version 2: a file of version 1 that is not under v2/game must be gone from the game
  // folder. Other extra files there are not looked at.
  for (const SampleFile &f : sampleGameFiles(gameSize_, 1))
    if (version > 1 && !std::filesystem::exists(publishedFolder(version) + "/" + f.path) &&
        std::filesystem::exists(file(f.path)))
    {
      if (why) *why = f.path + " was dropped but is still there";
      return false;
    }
  return true;
}

uint64_t UpdaterServices::webSeedBytes() const
{
  // combined format: ... "GET /path HTTP/1.1" STATUS BYTES "referer" "agent"
  uint64_t total = 0;
  std::istringstream lines(seed_.accessLog());
  for (std::string line; std::getline(lines, line);)
  {
    // The first quote followed by a blank closes the request: from "GET /a HTTP/1.1" 206 1000 the
    // rest starts at 206, and 1000 is added. Answers of any status count.
    const size_t request = line.find("\" ");
    if (request == std::string::npos) continue;
    std::istringstream rest(line.substr(request + 2));
    int status = 0;
    uint64_t bytes = 0;
    if (rest >> status >> bytes) total += bytes;
  }
  return total;
}

uint64_t UpdaterServices::settledWebSeedBytes() const
{
  // A failed expectation marks the test but does not end it; the count so far is still returned.
  EXPECT_TRUE(seed_.waitIdle()) << "the web seed still holds connections";
  return webSeedBytes();
}

// UPnP, NAT-PMP and local service discovery are off. Tests run side by side on the one loopback
// interface and publish the same sample game: with discovery on, a download meets the updaters of
// other tests, and since the session keeps one peer entry per address, such a peer (also 127.0.0.1)
// takes the place of the forced peer; a download with nothing but that peer then stalls.
std::vector<std::string> UpdaterServices::environment() const
{
  const std::string host = "127.0.0.1:" + std::to_string(web_.port());
  std::vector<std::string> env = {"VORNAK_PACKAGE_MASTER_HOST=" + host,
                                  "VORNAK_CDN_CONFIG_HOST=" + host,
                                  "VORNAK_PACKAGE_CA_BUNDLE=" + TestCa::shared().caFile(),
                                  "VORNAK_PORT_MAPPING=off",
                                  "VORNAK_LOCAL_DISCOVERY=off",
                                  "XDG_DATA_HOME=" + dir_.file("data"),
                                  "XDG_RUNTIME_DIR=" + dir_.file("run")};
  // Added, not merged: a name already listed above would stand twice. Entries meant to replace one
  // belong in UpdaterRun's environment argument.
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  return env;
}

UpdaterRun::UpdaterRun(const UpdaterServices &services, const std::vector<std::string> &args,
                       const std::vector<std::string> &environment, const std::vector<std::string> &wrapper)
{
  std::vector<std::string> texts = wrapper;
  texts.push_back(kUpdaterProgram);
  texts.insert(texts.end(), args.begin(), args.end());
  // Nothing of the machine's own: DHT and uTP off, the services' hosts from the environment.
  for (const char *s : {"--no_dht", "--no_utp"}) texts.push_back(s);
  // The pointers lead into the strings of texts, which must not grow or change from here until the
  // spawn; the same holds for env and envp below.
  std::vector<char *> argv;
  for (std::string &t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  // The name keeps its '=', so VORNAK_A does not match VORNAK_AB. If the argument holds
  // VORNAK_PORT_MAPPING=on, the services' "off" entry is left out and the program sees one value.
  const auto named = [](const std::string &entry) { return entry.substr(0, entry.find('=') + 1); };
  const auto given = [&](const std::string &entry)
  { return std::any_of(environment.begin(), environment.end(), [&](const std::string &own) { return named(own) == named(entry); }); };
  std::vector<std::string> env;
  // Every VORNAK_ variable of the calling process is dropped, also those the services don't set,
  // so that a setting of the machine can't change a test.
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("VORNAK_", 0) != 0 && std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0 &&
        std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0 && !given(*e))
      env.push_back(*e);
  for (const std::string &e : services.environment())
    if (!given(e)) env.push_back(e);
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string outPath = folder_.file("out"), errPath = folder_.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder_.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // After a failed spawn the pid is not defined; -1 makes wait() return -1 at once and signal() do
  // nothing.
  if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// A run still going is killed and reaped before folder_, its working folder, is destroyed.
UpdaterRun::~UpdaterRun()
{
  if (pid_ > 0) wait(0);
}

// The time limit ends the run: after wait(1000) gave -1 for a slow download, there is nothing left
// to wait for. A program ended by a signal gives -1 as well. Later calls return the stored code.
int UpdaterRun::wait(int ms)
{
  if (pid_ <= 0) return code_;
  int status = 0;
  const bool ended = testWaitFor(ms, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (!ended)
  {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    code_ = -1;
  }
  else
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Once reaped, the pid may be given to another process, so it must not be used again.
  pid_ = -1;
  return code_;
}

// Searches the whole output each time, so text written before the call counts.
bool UpdaterRun::waitFor(const std::string &text, int ms) const
{
  return testWaitFor(
      ms, [&] { return out().find(text) != std::string::npos || err().find(text) != std::string::npos; });
}

bool UpdaterRun::waitMidDownload(int least) const
{
  if (!waitFor("Stage: UPDATER_DOWNLOADING\n")) return false;
  // This limit comes on top of the one for the stage line. A line "37%" reads as 37 and fits a
  // least of 20; one that starts with text reads as 0. Earlier lines count too, so the run may be
  // further on than the line that matched.
  return testWaitFor(30000,
                     [&]
                     {
                       std::istringstream lines(out());
                       for (std::string line; std::getline(lines, line);)
                         if (line.size() >= 2 && line.back() == '%' && std::atoi(line.c_str()) >= least &&
                             std::atoi(line.c_str()) <= 90)
                           return true;
                       return false;
                     });
}

void UpdaterRun::signal(int sig) const
{
  // kill() with -1 would signal every process the user may reach.
  if (pid_ > 0) kill(pid_, sig);
}

std::string UpdaterRun::out() const
{
  return test_files::read_file(folder_.file("out"));
}

std::string UpdaterRun::err() const
{
  return test_files::read_file(folder_.file("err"));
}
