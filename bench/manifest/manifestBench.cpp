// Reads one format 2 manifest of 100,000 files, tagged into packs and archives, with our manifest
// reader and with libtorrent's torrent_info (bdecode, file list, info hash) on the same bytes.
// Run: bench_manifest [--benchmark_repetitions=5]       the warm loops (Google Benchmark)
//      bench_manifest --fresh [--rounds=N]              the first parse in a fresh process
// --fresh writes the manifest to a file and starts this program anew for every parse, alternating
// which reader goes first in a round: each child reads the file, then times one parse and measures
// the memory it took at its peak (the resident high-water mark above the resident size before the
// parse, the mark reset through /proc/self/clear_refs). It prints a line per parse in run order and
// the medians with the min-max of the ratios paired within a round; a third child builds the value
// tree of the whole manifest (TsBencode), for comparison.
#include "common/benchMachine.h"
#include "tessor2/base/TsBencode.h"
#include "tessor2/base/TsBencoder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/tsdTsp.h"

#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kFiles = 100000;
constexpr int64_t kPieceLength = 1 << 20;

TsParserVal texts(std::initializer_list<const char *> items)
{
  TsParserVal list;
  TsParserVal::Array array;
  for (const char *item : items)
  {
    array.emplace_back();
    array.back().setString(item);
  }
  list.setArray(std::move(array));
  return list;
}

const std::string &manifest()
{
  static const std::string doc = []
  {
    TsParserVal root;
    root.dictMember("announce").setString("http://tracker.example.invalid/announce");
    root.dictMember("creation date").setInt(1765700000);
    TsParserVal &info = root.dictMember("info");
    TsParserVal::Array files(kFiles);
    uint64_t seed = 12345;
    int64_t total = 0;
    for (int i = 0; i < kFiles; ++i)
    {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const int64_t length = int64_t(seed >> 46) + 1;
      total += length;
      static const char *kTop[] = {"content", "sound", "hq", "bin"};
      static const char *kExt[] = {".pak", ".bank", ".dds", ".zip", ".dll"};
      TsParserVal::Array path(3);
      path[0].setString(kTop[i % 4]);
      path[1].setString("dir_" + std::to_string(i / 100));
      path[2].setString("file_" + std::to_string(i) + kExt[i % 5]);
      files[i].dictMember("path").setArray(std::move(path));
      files[i].dictMember("length").setInt(length);
      files[i].dictMember("mtime").setInt(1700000000 + i);
      std::string sha1(20, '\0');
      for (int b = 0; b < 20; ++b) sha1[b] = char((seed >> (b % 8 * 8)) ^ b);
      files[i].dictMember("sha1").setString(sha1);
    }
    info.dictMember("files").setArray(std::move(files));
    info.dictMember("name").setString("game");
    info.dictMember("piece length").setInt(kPieceLength);
    info.dictMember("pieces").setString(
        std::string(size_t((total + kPieceLength - 1) / kPieceLength) * 20, '\x5a'));

    TsParserVal &tsp = root.dictMember("tsp");
    tsp.dictMember("project").setString("main");
    tsp.dictMember("version").setString("1.2.3.4");
    tsp.dictMember("tsp_version").setInt(2);
    TsParserVal &tags = tsp.dictMember("tags");
    tags.dictMember("pack_hq").dictMember("") = texts({"hq/*"});
    tags.dictMember("pack_sound").dictMember("win64") = texts({"sound/*", "*.bank"});
    tags.dictMember("pack_sound").dictMember("pc") = texts({"sound/*"});
    tags.dictMember("bin").dictMember("") = texts({"bin/*.zip"});
    tags.dictMember("exe").dictMember("") = texts({"setup_*.zip"});
    tags.dictMember("ignorable").dictMember("") = texts({"*.dll", "content/dir_7/*"});

    TsBencoder encoder;
    encoder.result = root;
    std::string out;
    encoder.encode(out);
    return out;
  }();
  return doc;
}

void BM_TsdParseTsp(benchmark::State &state)
{
  const std::string &doc = manifest();
  for (auto _ : state)
  {
    TsdTspData tsp;
    if (!tsdParseTsp(doc, tsp, 0) || tsp.files.size() != size_t(kFiles)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(tsp);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_LtTorrentInfo(benchmark::State &state)
{
  const std::string &doc = manifest();
  lt::load_torrent_limits limits;
  limits.max_buffer_size = 1 << 30;
  limits.max_decode_tokens = 100000000;
  limits.max_pieces = 1 << 22;
  for (auto _ : state)
  {
    lt::error_code ec;
    lt::torrent_info ti(lt::span<const char>(doc.data(), std::ptrdiff_t(doc.size())), limits, lt::from_span);
    if (ti.num_files() != kFiles) state.SkipWithError("torrent_info failed");
    benchmark::DoNotOptimize(ti);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
} // namespace

BENCHMARK(BM_TsdParseTsp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LtTorrentInfo)->Unit(benchmark::kMillisecond);

namespace
{
// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when missing.
int64_t statusBytes(const char *field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atoll(line.c_str() + n + 1) * 1024;
  return 0;
}

// The child: one parse of the file by the named reader; prints "<seconds> <peak bytes>".
int freshChild(const std::string &reader, const std::string &path)
{
  tsSetLogSink([](const char *) {}); // the parser's log line would mix with the answer
  std::ifstream in(path, std::ios::binary);
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream("/proc/self/clear_refs") << "5"; // the high-water mark starts from here
  const int64_t before = statusBytes("VmRSS");
  // What a reader made is kept until its peak is read: a program keeps what it parsed.
  TsdTspData tsp;
  std::unique_ptr<lt::torrent_info> ti;
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  TsBencode tree;
  if (reader == "tsdParseTsp")
    ok = tsdParseTsp(doc, tsp, 0) && tsp.files.size() == size_t(kFiles);
  else if (reader == "value tree")
    ok = tree.parse(doc) && tree.result.isDict();
  else
  {
    // The limits the download action gives the torrent's parser.
    lt::load_torrent_limits limits;
    limits.max_buffer_size = 512 * 1024 * 1024;
    limits.max_pieces = 0x8000000;
    limits.max_decode_depth = 100;
    limits.max_decode_tokens = 100000000;
    ti = std::make_unique<lt::torrent_info>(lt::span<const char>(doc.data(), std::ptrdiff_t(doc.size())),
                                            limits, lt::from_span);
    ok = ti->num_files() == kFiles;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) return 1;
  std::printf("%.6f %lld\n", seconds, static_cast<long long>(statusBytes("VmHWM") - before));
  return 0;
}

struct Parse
{
  double seconds = 0;
  double peakMb = 0;
};

// Starts this program as a child parsing the file; false when it fails.
bool runChild(const char *self, const std::string &reader, const std::string &path, Parse &out)
{
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0)
  {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(self, self, "--child", reader.c_str(), path.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char text[128] = {};
  const ssize_t n = pid > 0 ? read(fds[0], text, sizeof(text) - 1) : -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  long long peak = 0;
  if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text, "%lf %lld", &out.seconds, &peak) != 2)
    return false;
  out.peakMb = double(peak) / 1e6;
  return true;
}

int fresh(const char *self, int rounds)
{
  const char *tmp = std::getenv("TMPDIR");
  const std::string path =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/vn_bench_manifest." + std::to_string(getpid()) + ".tsp";
  std::ofstream(path, std::ios::binary) << manifest();
  std::printf("Manifest: %d files, %.1f MB; load average %.2f\n", kFiles, double(manifest().size()) / 1e6,
              benchLoad1());
  // The third reader is the value tree of the whole manifest, which the updater used to build beside
  // the manifest reader's parse: shown for comparison, not paired.
  const char *readers[] = {"tsdParseTsp", "torrent_info", "value tree"};
  std::vector<Parse> ours, theirs, tree;
  for (int r = 0; r < rounds; ++r)
  {
    Parse parses[3];
    for (int i = 0; i < 3; ++i)
    {
      const int which = (r + i) % 3; // each round starts with the next reader
      if (!runChild(self, readers[which], path, parses[which]))
      {
        std::fprintf(stderr, "the %s child failed\n", readers[which]);
        std::remove(path.c_str());
        return 1;
      }
      std::printf("round %d  %-12s  load %5.2f  %7.1f ms  peak %6.1f MB\n", r + 1, readers[which], benchLoad1(),
                  parses[which].seconds * 1000, parses[which].peakMb);
      std::fflush(stdout);
    }
    ours.push_back(parses[0]);
    theirs.push_back(parses[1]);
    tree.push_back(parses[2]);
  }
  std::remove(path.c_str());
  auto summarise = [&](const char *what, auto field)
  {
    std::vector<double> a, b, ratio;
    for (size_t i = 0; i < ours.size(); ++i)
    {
      a.push_back(field(ours[i]));
      b.push_back(field(theirs[i]));
      ratio.push_back(field(ours[i]) / field(theirs[i]));
    }
    std::printf("%-5s tsdParseTsp %.1f, torrent_info %.1f: %.2fx (paired %.2f-%.2f)\n", what, benchMedian(a),
                benchMedian(b), benchMedian(a) / benchMedian(b), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
  };
  std::printf(
      "\nMedians of %d rounds, ours over torrent_info (below 1.0x is better; load average now %.2f):\n",
      rounds, benchLoad1());
  summarise("ms", [](const Parse &p) { return p.seconds * 1000; });
  summarise("MB", [](const Parse &p) { return p.peakMb; });
  std::vector<double> treeMs, treeMb;
  for (const Parse &p : tree) treeMs.push_back(p.seconds * 1000), treeMb.push_back(p.peakMb);
  std::printf("value tree of the whole manifest (TsBencode): %.1f ms, %.1f MB\n", benchMedian(treeMs),
              benchMedian(treeMb));
  return 0;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return freshChild(argv[2], argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "--fresh") == 0)
  {
    int rounds = 9;
    if (argc >= 3 && std::strncmp(argv[2], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[2] + 9));
    return fresh("/proc/self/exe", rounds);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
