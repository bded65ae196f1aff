// The fast check of a 100,000-file tree in 1,000 folders against a bare stat() loop over the same
// files (size and time compared), and the session's full recheck of a generated game against sha1sum
// of the same files and against the SHA-1 limit of the cores the process may use.
// Run: taskset -c 4-7 bench_actions [--benchmark_filter=...]; VN_BENCH_RECHECK_MB sets the recheck
// game's size (default 256; 2048 for the full figure).
#include "common/benchMachine.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdProject.h"

#include <benchmark/benchmark.h>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kFiles = 100000;
constexpr int kFolders = 1000;
constexpr int64_t kTime = 1700000000;

std::string tempRoot(const char *name)
{
  const char *tmp = getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "." + std::to_string(getpid());
  std::filesystem::create_directories(root);
  return root;
}

// Waits for the project's end report.
class WaitingCallback : public ITessor2DownloaderProjectCB
{
public:
  virtual ~WaitingCallback() = default;
  std::atomic<bool> ok{false}, failed{false}, done{false};
  void onStatus(int, int) override {}
  void onProgress(float) override {}
  void onNetStatus(const TsdDownloadStatus *) override {}
  void onPackComplete(const char *) override {}
  void onTerminated() override { failed = true; }
  void onCheckDone(ITessor2Strings *files) override
  {
    if (files) files->release();
    failed = true;
  }
  void onCheckOk() override { ok = true; }
  void onDownloadDone() override { done = true; }
  void onUninstallDone() override {}
  void onPurifyDone() override {}
  void onError(int) override { failed = true; }
  void onTorrentPause(bool) override {}
  void onFilesToDownload(ITessor2Strings *files)
  {
    if (files) files->release();
  }
  bool wantsPolling() override { return false; }
  void reset() { ok = failed = done = false; }
};

std::unique_ptr<TsdLoader> makeLoader()
{
  auto loader = std::make_unique<TsdLoader>();
  loader->enableDht(false);
  loader->enableLsd(false);
  loader->enableUtp(false);
  loader->setListenPorts(0, 0);
  return loader;
}

// The tree of tiny files and its manifest (made-up piece hashes: the fast check never reads them).
struct Tree
{
  std::string folder;
  std::vector<std::string> paths;
  Tree()
  {
    folder = tempRoot("vn_bench_check") + "/Game";
    lt::entry e;
    lt::entry::list_type files;
    for (int i = 0; i < kFiles; ++i)
    {
      const std::string dir = "d" + std::to_string(i % kFolders);
      const std::string name = "f" + std::to_string(i) + ".dat";
      const std::string path = folder + "/" + dir + "/" + name;
      if (i < kFolders) std::filesystem::create_directories(folder + "/" + dir);
      std::ofstream(path, std::ios::binary) << 'x';
      tsSetFileTime(path, kTime);
      paths.push_back(path);
      lt::entry file;
      file["length"] = 1;
      file["mtime"] = kTime;
      file["sha1"] = std::string(20, 's');
      file["path"].list().push_back(dir);
      file["path"].list().push_back(name);
      files.push_back(file);
    }
    e["info"]["files"] = files;
    e["info"]["name"] = "Game";
    e["info"]["piece length"] = 16384;
    e["info"]["pieces"] = std::string(20 * ((kFiles + 16383) / 16384), 'P');
    e["tsp"]["tsp_version"] = 2;
    e["tsp"]["project"] = "proj";
    e["tsp"]["version"] = "1.0";
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), e);
    std::ofstream(folder + "/game.tsp", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  ~Tree()
  {
    std::error_code ec;
    std::filesystem::remove_all(tsPathGetParent(folder), ec);
  }
};

Tree &tree()
{
  static Tree t;
  return t;
}

// Runs one fast check to its end; false when it reported pending files or a stop.
bool runCheck(ITessor2DownloaderProject *project, WaitingCallback &cb)
{
  cb.reset();
  project->startCheck();
  while (!cb.ok && !cb.failed) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return !cb.failed;
}

// The bare stat() loop: each file's size and time compared with the expected ones.
int statLoop(const Tree &t)
{
  int bad = 0;
  for (const std::string &path : t.paths)
  {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_size != 1 || st.st_mtime != kTime) ++bad;
  }
  return bad;
}

// The check of a project whose manifest is loaded: the launcher opens a project once and checks it
// again whenever it is asked to. Each iteration also times a bare stat() loop right after the check
// (outside the measured time), so that "ratio" compares the two under the same machine load.
void BM_FastCheck(benchmark::State &state)
{
  using Clock = std::chrono::steady_clock;
  Tree &t = tree();
  WaitingCallback cb;
  auto loader = makeLoader();
  ITessor2DownloaderProject *project = loader->openProject("game", t.folder.c_str(), &cb);
  // The first check parses the manifest; BM_FastCheckFirst measures it.
  if (!runCheck(project, cb)) state.SkipWithError("the check found pending files");
  double checkSeconds = 0, statSeconds = 0;
  for (auto _ : state)
  {
    const auto start = Clock::now();
    if (!runCheck(project, cb))
    {
      state.SkipWithError("the check found pending files");
      break;
    }
    const auto checked = Clock::now();
    state.PauseTiming();
    const auto statStart = Clock::now();
    benchmark::DoNotOptimize(statLoop(t));
    statSeconds += std::chrono::duration<double>(Clock::now() - statStart).count();
    checkSeconds += std::chrono::duration<double>(checked - start).count();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
  if (state.iterations() > 0 && statSeconds > 0)
  {
    state.counters["stat_loop_ms"] = statSeconds * 1000 / double(state.iterations());
    state.counters["ratio"] = checkSeconds / statSeconds;
  }
}
BENCHMARK(BM_FastCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

// A project opened afresh and checked once: the manifest's parse included.
void BM_FastCheckFirst(benchmark::State &state)
{
  Tree &t = tree();
  for (auto _ : state)
  {
    WaitingCallback cb;
    auto loader = makeLoader();
    ITessor2DownloaderProject *project = loader->openProject("game", t.folder.c_str(), &cb);
    if (!runCheck(project, cb))
    {
      state.SkipWithError("the check found pending files");
      break;
    }
    state.PauseTiming();
    loader.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FastCheckFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareStatLoop(benchmark::State &state)
{
  Tree &t = tree();
  for (auto _ : state) benchmark::DoNotOptimize(statLoop(t));
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BareStatLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// A generated game of large random files (64 MiB each) with a real manifest.
struct Game
{
  std::string root;
  std::string folder;
  int64_t bytes = 0;
  Game()
  {
    const char *mb = getenv("VN_BENCH_RECHECK_MB");
    const int64_t total = int64_t(mb ? atoll(mb) : 256) << 20;
    root = tempRoot("vn_bench_recheck");
    folder = root + "/Game";
    std::filesystem::create_directories(folder);
    std::mt19937_64 random(5);
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    std::map<std::string, std::string> digests;
    for (int f = 0; bytes < total; ++f)
    {
      const std::string name = "part" + std::to_string(f) + ".bin";
      std::ofstream out(folder + "/" + name, std::ios::binary);
      lt::hasher digest;
      for (int m = 0; m < 64 && bytes < total; ++m, bytes += 1 << 20)
      {
        for (uint64_t &v : block) v = random();
        out.write(reinterpret_cast<const char *>(block.data()), 1 << 20);
        digest.update(reinterpret_cast<const char *>(block.data()), 1 << 20);
      }
      digests[name] = digest.final().to_string();
    }
    lt::file_storage fs;
    lt::add_files(fs, folder);
    lt::create_torrent ct(fs, 1 << 20, lt::create_torrent::v1_only);
    lt::error_code ec;
    lt::set_piece_hashes(ct, root, ec);
    lt::entry e = ct.generate();
    for (lt::entry &file : e["info"]["files"].list()) file["sha1"] = digests[file["path"].list().back().string()];
    e["tsp"]["tsp_version"] = 2;
    e["tsp"]["project"] = "proj";
    e["tsp"]["version"] = "1.0";
    std::vector<char> out;
    lt::bencode(std::back_inserter(out), e);
    std::ofstream(folder + "/game.tsp", std::ios::binary).write(out.data(), std::streamsize(out.size()));
    // The files' pages are written out now: a write-back of gigabytes running during a measured
    // run would slow it down.
    sync();
  }
  ~Game()
  {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Game &game()
{
  static Game g;
  return g;
}

// Reads every file of the game once more, so that the recheck and sha1sum both start with the files
// in the page cache (the machine has the memory for them; dropping the caches would disturb the
// other work running on it).
void warm(const Game &g)
{
  std::vector<char> block(1 << 20);
  for (const auto &entry : std::filesystem::directory_iterator(g.folder))
  {
    std::ifstream in(entry.path(), std::ios::binary);
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
    {
    }
  }
}

// sha1sum over the game's files; its time in seconds, or a negative value on failure.
double sha1sum(const Game &g)
{
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "sha1sum '" + g.folder + "'/*.bin > /dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One core's SHA-1 rate in bytes per second: a 1 MiB block in the cache hashed for a quarter of a
// second, as openssl speed measures it.
double sha1BytesPerSecond()
{
  std::vector<char> block(1 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  int64_t bytes = 0;
  double seconds = 0;
  while (seconds < 0.25)
  {
    lt::hasher h;
    h.update(block.data(), int(block.size()));
    benchmark::DoNotOptimize(h.final());
    bytes += int64_t(block.size());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return double(bytes) / seconds;
}

// The session's full recheck, from the action's start to its end report. sha1sum then runs over the
// same files (outside the measured time, the cache warm for both), and "ratio" is the recheck's
// throughput over sha1sum's under the same machine load. The machine's SHA-1 limit is one core's
// SHA-1 rate, measured after each recheck, times the cores the process may use (its affinity mask);
// "of_limit" is the recheck's share of it.
void BM_FullRecheck(benchmark::State &state)
{
  using Clock = std::chrono::steady_clock;
  Game &g = game();
  double recheckSeconds = 0, sha1sumSeconds = 0, limitBytesPerSecond = 0;
  const int cores = benchAllowedCores();
  for (auto _ : state)
  {
    state.PauseTiming();
    warm(g);
    state.ResumeTiming();
    const auto start = Clock::now();
    WaitingCallback cb;
    auto loader = makeLoader();
    ITessor2DownloaderProject *project = loader->openProject("game", g.folder.c_str(), &cb);
    project->startDownload();
    while (!cb.done && !cb.failed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (cb.failed)
    {
      state.SkipWithError("the recheck failed");
      break;
    }
    recheckSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    loader.reset();
    warm(g);
    const double reference = sha1sum(g);
    if (reference < 0) state.SkipWithError("sha1sum failed");
    sha1sumSeconds += reference;
    limitBytesPerSecond += sha1BytesPerSecond() * cores;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * g.bytes);
  if (state.iterations() > 0 && recheckSeconds > 0 && sha1sumSeconds > 0)
  {
    state.counters["sha1sum_MBps"] = double(g.bytes) * double(state.iterations()) / sha1sumSeconds / 1e6;
    state.counters["ratio"] = sha1sumSeconds / recheckSeconds;
    const double limit = limitBytesPerSecond / double(state.iterations());
    state.counters["cores"] = cores;
    state.counters["sha1_limit_MBps"] = limit / 1e6;
    state.counters["of_limit"] = double(g.bytes) * double(state.iterations()) / recheckSeconds / limit;
    state.counters["load1"] = benchLoad1();
  }
}
BENCHMARK(BM_FullRecheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Sha1sum(benchmark::State &state)
{
  Game &g = game();
  for (auto _ : state)
  {
    state.PauseTiming();
    warm(g);
    state.ResumeTiming();
    if (sha1sum(g) < 0) state.SkipWithError("sha1sum failed");
  }
  state.SetBytesProcessed(state.iterations() * g.bytes);
}
BENCHMARK(BM_Sha1sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
  // The downloader's registry of installed projects goes to a scratch folder, not the user's.
  const std::string data = tempRoot("vn_bench_data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return 0;
}
