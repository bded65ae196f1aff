#include "benchRuns.h"

#include "common/benchMachine.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/tsdTsp.h"
#include "tessor2/downloader/tsdTypes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace
{
FILE *gLog = nullptr;

void logSink(const char *line)
{
  if (gLog) std::fputs(line, gLog);
}

// CPU seconds (user and system) used so far by this process (RUSAGE_SELF) or by its ended children
// (RUSAGE_CHILDREN).
double cpuSeconds(int who)
{
  rusage use = {};
  getrusage(who, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Time limit of one download: a minute plus two seconds per MB (a generous floor of 0.5 MB/s).
int64_t limitMs(const BenchWorld &w)
{
  return 60000 + w.game.bytes / 500;
}

// The last lines of a log file, for failure messages.
std::string tail(const std::string &path, size_t bytes = 3000)
{
  if (gLog) std::fflush(gLog);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

void removeTree(const std::string &path)
{
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Fills the run's times from the side's launch, the transfer's start and its end; checks the
// download (not timed) and removes its folder either way.
void finish(BenchWorld &w, BenchRun &run, double launch, double start, double end,
            const std::string &gameFolder, const std::string &downloadFolder)
{
  if (run.error.empty() && start <= 0) run.error = "the server saw no transfer start";
  if (run.error.empty()) run.error = benchCheckGame(w.tspPath(), gameFolder);
  removeTree(downloadFolder);
  // The next download starts with nothing of this one left to write back.
  sync();
  if (!run.error.empty()) return;
  run.startup = start - launch;
  run.transfer = end - start;
}

// The project callback: the time each status is first reached, and the first error.
class Waiter final : public ITessor2DownloaderProjectCB
{
public:
  void onStatus(int newStatus, int) override
  {
    const double t = benchNow();
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(newStatus);
    reachedAt_.emplace(newStatus, t);
  }
  void onError(int error) override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error != TSD_ERROR_NONE && error_ == TSD_ERROR_NONE) error_ = error;
  }
  void onTerminated() override { terminated_ = true; }
  void onProgress(float) override {}
  void onNetStatus(const TsdDownloadStatus *) override {}
  void onPackComplete(const char *) override {}
  void onCheckDone(ITessor2Strings *files) override
  {
    if (files) files->release();
  }
  void onCheckOk() override {}
  void onDownloadDone() override {}
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onTorrentPause(bool) override {}
  void onFilesToDownload(ITessor2Strings *files) override
  {
    if (files) files->release();
  }

  // The time the status was first reached; 0 while not reached.
  double reachedAt(int status)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = reachedAt_.find(status);
    return it == reachedAt_.end() ? 0 : it->second;
  }
  int error()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  std::string statuses()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (int s : statuses_) out += std::to_string(s) + " ";
    return out;
  }
  bool terminated() const { return terminated_; }

private:
  std::mutex mutex_;
  std::vector<int> statuses_;
  std::map<int, double> reachedAt_;
  int error_ = TSD_ERROR_NONE;
  std::atomic<bool> terminated_{false};
};

// Settings of VN_BENCH_LT_SETTINGS ("name=value,name=value", libtorrent's setting names) applied to
// our session, to try a setting's effect on the figures without a rebuild.
void applyTrialSettings(lt::session &session)
{
  const char *text = std::getenv("VN_BENCH_LT_SETTINGS");
  if (!text || !*text) return;
  lt::settings_pack pack;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ','))
  {
    const size_t eq = item.find('=');
    const int key = eq == std::string::npos ? -1 : lt::setting_by_name(item.substr(0, eq));
    if (key < 0)
    {
      std::fprintf(stderr, "unknown setting in VN_BENCH_LT_SETTINGS: %s\n", item.c_str());
      continue;
    }
    const std::string value = item.substr(eq + 1);
    switch (key & lt::settings_pack::type_mask)
    {
    case lt::settings_pack::string_type_base:
      pack.set_str(key, value);
      break;
    case lt::settings_pack::int_type_base:
      pack.set_int(key, std::atoi(value.c_str()));
      break;
    default:
      pack.set_bool(key, value == "1" || value == "true");
    }
  }
  session.apply_settings(std::move(pack));
}

std::string seconds(const char *what, double value)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%s %.2f s", what, value);
  return text;
}

// Our download action into a fresh game folder, from the loader's making (its session included, as
// a launcher started for the download has it) to the seeding status; web: from the web seed alone.
void runOurs(BenchWorld &w, BenchRun &run, bool web)
{
  const std::string top = w.dir.file("ours");
  const std::string folder = top + "/Game";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::create_directories(top + "/requests", ec);
  std::filesystem::copy_file(w.tspPath(), folder + "/game.tsp", ec);
  const size_t webLog = web ? w.webLogSize() : 0;
  double launch = 0, end = 0;
  {
    // The callback outlives the downloader, whose projects may report until they are destroyed.
    Waiter waiter;
    launch = benchNow();
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    std::unique_ptr<TsdLoader> loader = w.scope.makeLoader();
    if (web)
      loader->addHttpSeed(w.webSeedBase().c_str(), 1);
    else
      loader->addForcedPeer(BenchWorld::kSeederAddress, uint16_t(w.seeder->port()));
    std::string error;
    if (lt::session *session = loader->getSession(&error))
      applyTrialSettings(*session);
    else
      run.error = "no session: " + error;
    ITessor2DownloaderProject *project =
        run.error.empty() ? loader->openProject("game", folder.c_str(), &waiter) : nullptr;
    if (run.error.empty() && !project) run.error = "openProject failed";
    if (project)
    {
      project->setPackRequestFolder((top + "/requests").c_str());
      project->enableAllPacks();
      const double started = benchNow();
      project->startDownload();
      const auto seeded = [&] { return waiter.reachedAt(TSD_STATUS_SEEDING); };
      if (!benchWaitFor(limitMs(w), [&] { return seeded() > 0 || waiter.error() != TSD_ERROR_NONE; }) ||
          seeded() == 0)
        run.error = "no download (statuses " + waiter.statuses() + ", error " +
                    std::to_string(waiter.error()) + "): " + tail(w.logPath());
      end = seeded();
      run.cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
      // Our own steps: the loader, session and project until the action starts, and the finishing
      // steps after the transfer.
      const double finished = waiter.reachedAt(TSD_STATUS_FINISHED);
      run.detail = seconds("loader", started - launch);
      if (finished > 0 && end > 0) run.detail += ", " + seconds("finishing", end - finished);
      project->stopAction();
      benchWaitFor(30000, [&] { return waiter.terminated(); });
    }
  }
  // The next download must not find this copy through the shared-projects registry.
  removeTree(w.scope.registryRoot());
  const double start = web ? w.firstWebRequestSince(webLog) : w.firstAcceptedSince(launch);
  finish(w, run, launch, start, end, folder, top);
}

void runLeecher(BenchWorld &w, BenchRun &run)
{
  const std::string top = w.dir.file("leecher");
  std::error_code ec;
  std::filesystem::create_directories(top, ec);
  TestBtPeer::Options options;
  options.address = "127.0.0.3";
  options.connectTo = {std::string(BenchWorld::kSeederAddress) + ":" + std::to_string(w.seeder->port())};
  double launch = 0, end = 0;
  const double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
  {
    launch = benchNow();
    TestBtPeer leecher(w.torrentPath(), top, w.dir.path(), options);
    if (leecher.ok() && benchWaitFor(limitMs(w), [&] { return leecher.status().finished; }))
      end = leecher.status().finishedAt;
    else
      run.error = "the leecher did not finish: " + leecher.log();
  }
  // Its whole life: the interpreter's start and the moments of seeding before it is stopped included.
  run.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
  finish(w, run, launch, w.firstAcceptedSince(launch), end, top + "/game", top);
}

// Runs a program that downloads the game into top/game to its end (bounded), its exit being the end
// of the transfer; start gives the transfer's start from the program's launch.
template <class Start>
void runProgram(BenchWorld &w, BenchRun &run, const std::vector<std::string> &argv, const std::string &top,
                Start start)
{
  const std::string log = w.dir.file(run.side + ".log");
  const double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
  TestChildProcess child;
  const double launch = benchNow();
  // The end is the moment measured: polled every 5 ms.
  const bool ended = child.start(argv, log) && benchWaitFor(
                                                   limitMs(w), [&] { return !child.running(); }, 5);
  const double end = benchNow();
  if (!ended)
  {
    child.stop();
    run.error = run.side + " did not finish: " + tail(log);
  }
  run.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
  finish(w, run, launch, start(launch), end, top + "/game", top);
}

void runAria2(BenchWorld &w, BenchRun &run)
{
  const std::string top = w.dir.file("aria2");
  // No DHT, local discovery or peer exchange; no preallocation (the others write sparse files);
  // it quits once the download is complete.
  runProgram(w, run,
             {"aria2c", "--dir=" + top, "--bt-tracker=" + w.tracker->announceUrl(), "--enable-dht=false",
              "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false", "--seed-time=0",
              "--file-allocation=none", "--disable-ipv6=true", "--summary-interval=0",
              "--console-log-level=warn", "--stop=" + std::to_string(limitMs(w) / 1000), w.torrentPath()},
             top, [&](double launch) { return w.firstAcceptedSince(launch); });
}

void runCurl(BenchWorld &w, BenchRun &run)
{
  const std::string top = w.dir.file("curl");
  const std::string config = w.dir.file("curl.config");
  {
    // One URL and output per file, in manifest order, fetched one after the other on one connection.
    TsdTspData tsp;
    tsdLoadTspFile(w.tspPath(), tsp, 0);
    std::ofstream out(config);
    const std::string base =
        w.webSeedBase() + "/" + BenchWorld::kProject + "/" + BenchWorld::kVersion + "/game/";
    for (const TsdTspFileRecord &file : tsp.files)
      out << "url = \"" << base << file.path << "\"\noutput = \"" << top << "/game/" << file.path << "\"\n";
  }
  const size_t webLog = w.webLogSize();
  runProgram(w, run,
             {"curl", "-q", "--silent", "--show-error", "--fail", "--create-dirs", "--max-time",
              std::to_string(limitMs(w) / 1000), "--config", config},
             top, [&](double) { return w.firstWebRequestSince(webLog); });
}
} // namespace

const std::vector<std::string> &benchSides()
{
  static const std::vector<std::string> sides = {"ours/peer", "libtorrent", "aria2c", "ours/webseed", "curl"};
  return sides;
}

BenchRun benchRunSide(BenchWorld &world, const std::string &side)
{
  BenchRun run;
  run.side = side;
  run.load = benchLoad1();
  if (side == "ours/peer" || side == "ours/webseed")
    runOurs(world, run, side == "ours/webseed");
  else if (side == "libtorrent")
    runLeecher(world, run);
  else if (side == "aria2c")
    runAria2(world, run);
  else if (side == "curl")
    runCurl(world, run);
  else
    run.error = "no such side";
  return run;
}

void benchSetLog(FILE *log)
{
  gLog = log;
  tsSetLogSink(log ? logSink : nullptr);
}
