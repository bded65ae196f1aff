// Reads one format 2 manifest of 100,000 files, tagged into packs and archives, with our manifest
// reader and with libtorrent's torrent_info (bdecode, file list, info hash) on the same bytes.
// Run: bench_manifest [--benchmark_repetitions=5]
#include "tessor2/base/TsBencoder.h"
#include "tessor2/downloader/tsdTsp.h"

#include <benchmark/benchmark.h>
#include <libtorrent/torrent_info.hpp>

#include <string>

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

BENCHMARK_MAIN();
