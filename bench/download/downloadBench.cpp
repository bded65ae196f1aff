// Downloads one generated game (1 GiB by default, a few large archives, dozens of medium files and
// thousands of small ones) over loopback, in a private network namespace, from one python3-libtorrent
// seeder (uTP off):
//   Ours/peer:        the downloader's download action with the seeder as forced peer, timed from
//                     startDownload to the seeding status (transfer, flush and finishing steps);
//   Libtorrent/peer:  a plain python3-libtorrent leecher (uTP off) connecting to the seeder, timed
//                     inside the leecher from reading the torrent to its flushed finish;
//   Aria2/peer:       aria2c learning the seeder from opentracker, timed from start to exit;
// and from nginx as web seed alone:
//   Ours/webseed:     the download action with the web seed only, timed as above;
//   Curl/webseed:     one curl fetching every file of the game on one connection, start to exit.
// Every file's size and SHA-1 are compared with the manifest after each download (not timed); each
// download goes into its own folder, removed afterwards. The summary at the end gives the ratios.
// Run as root (for the namespace): bench_download [--benchmark_filter=...] [--benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true]; VN_BENCH_GAME_MB sets the game size (1024),
// VN_BENCH_PIECE_KB the piece size (1024), VN_BENCH_LT_SETTINGS libtorrent settings of our session to try.
#include "benchWorld.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/tsdTsp.h"
#include "tessor2/downloader/tsdTypes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace
{
BenchWorld *gWorld = nullptr;
FILE *gLog = nullptr;

struct Result
{
  double seconds = 0;
  int runs = 0;
};
std::map<std::string, Result> gResults; // by side ("ours/peer", "aria2c", ...)

int64_t envNumber(const char *name, int64_t fallback)
{
  const char *text = std::getenv(name);
  return text && std::atoll(text) > 0 ? std::atoll(text) : fallback;
}

double now()
{
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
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

double load1()
{
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Time limit of one download: a minute plus two seconds per MB (a generous floor of 0.5 MB/s).
int64_t limitMs()
{
  return 60000 + gWorld->game.bytes / 500;
}

void logSink(const char *line)
{
  if (gLog) std::fputs(line, gLog);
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

// Records one timed download and checks it (not timed); the download folder is removed either way.
void finish(benchmark::State &state, const std::string &side, double seconds, const std::string &gameFolder,
            const std::string &downloadFolder)
{
  const std::string wrong = benchCheckGame(gWorld->tspPath(), gameFolder);
  removeTree(downloadFolder);
  // The next download starts with nothing of this one left to write back.
  sync();
  if (!wrong.empty())
  {
    state.SkipWithError(("wrong download: " + wrong).c_str());
    return;
  }
  state.SetIterationTime(seconds);
  const double mb = double(gWorld->game.bytes) / 1e6;
  state.counters["MB_per_s"] = benchmark::Counter(mb / seconds);
  state.counters["seconds"] = benchmark::Counter(seconds);
  Result &r = gResults[side];
  r.seconds += seconds;
  ++r.runs;
}

// The project callback: the time each status is first reached, and the first error.
class Waiter final : public ITessor2DownloaderProjectCB
{
public:
  void onStatus(int newStatus, int) override
  {
    const double t = now();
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

// Notes the machine's load at the start of a download; false (the run skipped) once interrupted.
bool begin(benchmark::State &state)
{
  state.counters["load1"] = load1();
  if (!gBenchInterrupted) return true;
  state.SkipWithError("interrupted");
  return false;
}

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

// Our download action into a fresh game folder; configure gives the downloader its sources.
template <class Configure> void runOurs(benchmark::State &state, const std::string &side, Configure configure)
{
  BenchWorld &w = *gWorld;
  const std::string top = w.dir.file("ours");
  const std::string folder = top + "/Game";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::create_directories(top + "/requests", ec);
  std::filesystem::copy_file(w.tspPath(), folder + "/game.tsp", ec);
  double seconds = 0;
  std::string failure;
  {
    // The callback outlives the downloader, whose projects may report until they are destroyed.
    Waiter waiter;
    std::unique_ptr<TsdLoader> loader = w.scope.makeLoader();
    configure(*loader);
    std::string error;
    // The session is made before the clock starts, as a running launcher has it already.
    if (lt::session *session = loader->getSession(&error))
      applyTrialSettings(*session);
    else
      failure = "no session: " + error;
    ITessor2DownloaderProject *project =
        failure.empty() ? loader->openProject("game", folder.c_str(), &waiter) : nullptr;
    if (failure.empty() && !project) failure = "openProject failed";
    if (project)
    {
      project->setPackRequestFolder((top + "/requests").c_str());
      project->enableAllPacks();
      const double start = now(), cpuStart = cpuSeconds(RUSAGE_SELF);
      project->startDownload();
      const auto seeded = [&] { return waiter.reachedAt(TSD_STATUS_SEEDING); };
      if (!benchWaitFor(limitMs(), [&] { return seeded() > 0 || waiter.error() != TSD_ERROR_NONE; }) ||
          seeded() == 0)
        failure = "no download (statuses " + waiter.statuses() + ", error " + std::to_string(waiter.error()) +
                  "): " + tail(w.logPath());
      seconds = seeded() - start;
      state.counters["cpu_s"] = cpuSeconds(RUSAGE_SELF) - cpuStart;
      // Where the time went: until the transfer starts, the transfer, and the flush and finishing steps.
      const double downloading = waiter.reachedAt(TSD_STATUS_DOWNLOADING),
                   finished = waiter.reachedAt(TSD_STATUS_FINISHED);
      if (downloading > 0 && finished > 0)
      {
        state.counters["start_s"] = downloading - start;
        state.counters["transfer_s"] = finished - downloading;
        state.counters["finish_s"] = seeded() - finished;
      }
      project->stopAction();
      benchWaitFor(30000, [&] { return waiter.terminated(); });
    }
  }
  // The next download must not find this copy through the shared-projects registry.
  removeTree(w.scope.registryRoot());
  if (!failure.empty())
  {
    removeTree(top);
    state.SkipWithError(failure.c_str());
    return;
  }
  finish(state, side, seconds, folder, top);
}

void BM_Ours_Peer(benchmark::State &state)
{
  for (auto _ : state)
  {
    if (!begin(state)) continue;
    runOurs(state, "ours/peer",
            [](TsdLoader &loader)
            { loader.addForcedPeer(BenchWorld::kSeederAddress, uint16_t(gWorld->seeder->port())); });
  }
}

void BM_Libtorrent_Peer(benchmark::State &state)
{
  BenchWorld &w = *gWorld;
  for (auto _ : state)
  {
    if (!begin(state)) continue;
    const std::string top = w.dir.file("leecher");
    std::error_code ec;
    std::filesystem::create_directories(top, ec);
    TestBtPeer::Options options;
    options.address = "127.0.0.3";
    options.connectTo = {std::string(BenchWorld::kSeederAddress) + ":" + std::to_string(w.seeder->port())};
    double seconds = 0;
    const double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    {
      TestBtPeer leecher(w.torrentPath(), top, w.dir.path(), options);
      if (leecher.ok() && benchWaitFor(limitMs(), [&] { return leecher.status().finished; }))
        seconds = leecher.status().finishSeconds;
      else
        state.SkipWithError(("the leecher did not finish: " + leecher.log()).c_str());
    }
    // Its whole life: interpreter start and the moments of seeding before it is stopped included.
    state.counters["cpu_s"] = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    if (seconds > 0)
      finish(state, "libtorrent", seconds, top + "/game", top);
    else
      removeTree(top);
  }
}

// Runs a program that downloads the game into top/game to its end (bounded), then records and
// checks the download; its CPU seconds go to cpu_s.
void runProgram(benchmark::State &state, const std::string &side, const std::vector<std::string> &argv,
                const std::string &top)
{
  const std::string log = gWorld->dir.file(side + ".log");
  const double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
  TestChildProcess child;
  const double start = now();
  // The end is the moment measured: polled every 5 ms.
  const bool ended = child.start(argv, log) && benchWaitFor(
                                                   limitMs(), [&] { return !child.running(); }, 5);
  const double seconds = now() - start;
  if (!ended)
  {
    child.stop();
    removeTree(top);
    state.SkipWithError((side + " did not finish: " + tail(log)).c_str());
    return;
  }
  state.counters["cpu_s"] = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
  finish(state, side, seconds, top + "/game", top);
}

void BM_Aria2_Peer(benchmark::State &state)
{
  BenchWorld &w = *gWorld;
  for (auto _ : state)
  {
    if (!begin(state)) continue;
    const std::string top = w.dir.file("aria2");
    // No DHT, local discovery or peer exchange; no preallocation (the others write sparse files);
    // it quits once the download is complete.
    runProgram(state, "aria2c",
               {"aria2c", "--dir=" + top, "--bt-tracker=" + w.tracker->announceUrl(), "--enable-dht=false",
                "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
                "--seed-time=0", "--file-allocation=none", "--disable-ipv6=true", "--summary-interval=0",
                "--console-log-level=warn", "--stop=" + std::to_string(limitMs() / 1000), w.torrentPath()},
               top);
  }
}

void BM_Ours_WebSeed(benchmark::State &state)
{
  for (auto _ : state)
  {
    if (!begin(state)) continue;
    runOurs(state, "ours/webseed",
            [](TsdLoader &loader) { loader.addHttpSeed(gWorld->webSeedBase().c_str(), 1); });
  }
}

void BM_Curl_WebSeed(benchmark::State &state)
{
  BenchWorld &w = *gWorld;
  for (auto _ : state)
  {
    if (!begin(state)) continue;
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
    runProgram(state, "curl",
               {"curl", "-q", "--silent", "--show-error", "--fail", "--create-dirs", "--max-time",
                std::to_string(limitMs() / 1000), "--config", config},
               top);
  }
}

void summary()
{
  auto rate = [](const std::string &name)
  {
    const auto it = gResults.find(name);
    return it == gResults.end() || it->second.seconds <= 0
               ? 0.0
               : double(gWorld->game.bytes) / 1e6 * it->second.runs / it->second.seconds;
  };
  const double ours = rate("ours/peer"), leecher = rate("libtorrent"), aria2 = rate("aria2c"),
               oursWeb = rate("ours/webseed"), curl = rate("curl");
  auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
  std::printf("\nGame: %d files, %.1f MB; load average now %.2f\n", gWorld->game.files,
              double(gWorld->game.bytes) / 1e6, load1());
  std::printf("Peer:     ours %.1f MB/s, libtorrent %.1f MB/s, aria2c %.1f MB/s\n", ours, leecher, aria2);
  std::printf("          ours/libtorrent %.2fx (goal 1.0x), ours/aria2c %.2fx (goal 1.6x)\n",
              ratio(ours, leecher), ratio(ours, aria2));
  std::printf("Web seed: ours %.1f MB/s, curl %.1f MB/s, ours/curl %.2fx\n", oursWeb, curl,
              ratio(oursWeb, curl));
}
} // namespace

BENCHMARK(BM_Ours_Peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Libtorrent_Peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Aria2_Peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Ours_WebSeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Curl_WebSeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string error;
  if (!benchEnterPrivateNetwork(error))
  {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  benchCatchInterrupts();
  int status = 0;
  {
    BenchWorld world;
    gLog = std::fopen(world.logPath().c_str(), "w");
    tsSetLogSink(logSink);
    std::printf("Making the game and starting the servers (load average %.2f)...\n", load1());
    std::fflush(stdout);
    if (world.setUp(envNumber("VN_BENCH_GAME_MB", 1024) << 20,
                    int(envNumber("VN_BENCH_PIECE_KB", 1024) << 10)))
    {
      gWorld = &world;
      benchmark::RunSpecifiedBenchmarks();
      summary();
      gWorld = nullptr;
    }
    else
    {
      std::fprintf(stderr, "%s\n", world.error.c_str());
      status = 1;
    }
    tsSetLogSink(nullptr);
    if (gLog) std::fclose(gLog);
    gLog = nullptr;
  }
  benchmark::Shutdown();
  return status;
}
