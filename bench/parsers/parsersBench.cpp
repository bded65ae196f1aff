// Reads one large manifest-like document (100,000 file entries) with our readers and with the
// reference implementations:
//   bencode: TsBencode vs libtorrent bdecode (a token index over the buffer, no tree) and vs bdecode
//            followed by conversion into libtorrent's owning tree (lt::entry), the like-for-like case;
//   JSON:    TsJson vs jsoncpp (Json::CharReader into Json::Value).
// Run: bench_parsers [--benchmark_repetitions=5]
#include "tessor2/base/TsBencode.h"
#include "tessor2/base/TsBencoder.h"
#include "tessor2/base/TsJson.h"

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/entry.hpp>

#include <memory>
#include <string>

namespace
{
// With 100 files to a directory in makeManifest, this count gives 1,000 directories.
constexpr int kFiles = 100000;

// The manifest as a value tree: announce, info {files [{length, path [dir, name]}, ...], name,
// piece length, pieces}, and a tsp dictionary with project data.
TsParserVal makeManifest(bool binaryPieces)
{
  TsParserVal root;
  root.dictMember("announce").setString("http://tracker.example.invalid/announce");
  root.dictMember("creation date").setInt(1765700000);
  TsParserVal &info = root.dictMember("info");
  TsParserVal::Array files(kFiles);
  // A fixed seed makes each run build the same document, so timings from separate runs can be
  // compared.
  uint64_t seed = 12345;
  for (int i = 0; i < kFiles; ++i)
  {
    // The unsigned product wraps modulo 2^64, which is well defined. The shift below keeps the top
    // 24 bits, so lengths run from 0 to 16777215 and never turn negative in the cast.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    files[i].dictMember("length").setInt(int64_t(seed >> 40));
    TsParserVal::Array path(2);
    // For i = 250 the path is content/dir_2 and file_250.bin, since 250 % 3 is 1; multiples of 3
    // get .dat.
    path[0].setString("content/dir_" + std::to_string(i / 100));
    path[1].setString("file_" + std::to_string(i) + (i % 3 ? ".bin" : ".dat"));
    files[i].dictMember("path").setArray(std::move(path));
    // Only every seventh entry has this key, so the entries don't all share one shape.
    if (i % 7 == 0) files[i].dictMember("attr").setString("x");
  }
  info.dictMember("files").setArray(std::move(files));
  info.dictMember("name").setString("game");
  info.dictMember("piece length").setInt(1 << 20);
  std::string pieces(20 * 4000, '\0');
  // The cast keeps the low eight bits of the shifted product: i = 1 gives 324027, stored as byte
  // 187.
  for (size_t i = 0; i < pieces.size(); ++i) pieces[i] = char((i * 2654435761u) >> 13);
  if (!binaryPieces)
  {
    static const char *hex = "0123456789abcdef";
    std::string h;
    // The unsigned loop variable keeps bytes from 128 up from becoming negative indexes. Byte 187
    // becomes "bb", so 80,000 bytes grow to 160,000 printable characters that appendJson can copy
    // unescaped.
    for (unsigned char c : pieces) h += hex[c >> 4], h += hex[c & 15];
    pieces = h;
  }
  info.dictMember("pieces").setString(pieces);
  TsParserVal &tsp = root.dictMember("tsp");
  tsp.dictMember("project").setString("main");
  tsp.dictMember("version").setString("1.2.3.4");
  return root;
}

const std::string &bencodeDoc()
{
  // Built on the first call and kept until the program ends, so the nodes from lt::bdecode, which
  // point into this buffer, stay valid.
  static const std::string doc = []
  {
    TsBencoder enc;
    enc.result = makeManifest(true);
    std::string out;
    enc.encode(out);
    return out;
  }();
  return doc;
}

// Appends depth first to one shared string. Whatever is not an integer, string or list is written
// as a dictionary, which is enough for the kinds makeManifest creates.
void appendJson(const TsParserVal &v, std::string &out)
{
  if (v.isInt())
    out += std::to_string(v.getInt());
  else if (v.isString())
    out += "\"" + v.toString() + "\""; // the document holds no byte that needs an escape
  else if (v.isList())
  {
    out += '[';
    bool first = true;
    // Assignment binds tighter than the comma operator, so this runs as three steps: separator,
    // item, clearing the flag.
    for (const auto &item : v.getArray()) out += first ? "" : ",", appendJson(item, out), first = false;
    out += ']';
  }
  else
  {
    out += '{';
    bool first = true;
    for (const auto &[k, m] : v.getDict())
      out += first ? "" : ",", out += "\"" + k + "\":", appendJson(m, out), first = false;
    out += '}';
  }
}

const std::string &jsonDoc()
{
  static const std::string doc = []
  {
    std::string out;
    appendJson(makeManifest(false), out);
    return out;
  }();
  return doc;
}

void BM_TsBencode(benchmark::State &state)
{
  // Fetched before the loop, so building the document is not timed.
  const std::string &doc = bencodeDoc();
  for (auto _ : state)
  {
    // A new parser each pass, so creating and destroying the tree are part of the measured time.
    TsBencode p;
    if (!p.parse(doc)) state.SkipWithError("TsBencode failed");
    benchmark::DoNotOptimize(p.result);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_LtBdecode(benchmark::State &state)
{
  const std::string &doc = bencodeDoc();
  for (auto _ : state)
  {
    lt::error_code ec;
    // The nesting limit of 100 is ample, as the deepest chain is root, info, files, entry, path.
    // The token limit is far above what 100,000 entries need.
    lt::bdecode_node n = lt::bdecode({doc.data(), int(doc.size())}, ec, nullptr, 100, 100000000);
    if (ec) state.SkipWithError(ec.message().c_str());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_LtBdecodeToEntry(benchmark::State &state)
{
  const std::string &doc = bencodeDoc();
  for (auto _ : state)
  {
    lt::error_code ec;
    lt::bdecode_node n = lt::bdecode({doc.data(), int(doc.size())}, ec, nullptr, 100, 100000000);
    if (ec) state.SkipWithError(ec.message().c_str());
    // Copies the indexed values into a tree that owns them; decoding and conversion are timed
    // together.
    lt::entry e(n);
    benchmark::DoNotOptimize(e);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_TsJson(benchmark::State &state)
{
  const std::string &doc = jsonDoc();
  for (auto _ : state)
  {
    TsJson p;
    if (!p.parse(doc)) state.SkipWithError("TsJson failed");
    benchmark::DoNotOptimize(p.result);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_JsonCpp(benchmark::State &state)
{
  const std::string &doc = jsonDoc();
  Json::CharReaderBuilder builder;
  // The reader is made once and reused, so its construction is not timed, while the value tree is
  // new in each pass.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  for (auto _ : state)
  {
    Json::Value root;
    std::string errs;
    if (!reader->parse(doc.data(), doc.data() + doc.size(), &root, &errs)) state.SkipWithError(errs.c_str());
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
} // namespace

BENCHMARK(BM_TsBencode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LtBdecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LtBdecodeToEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonCpp)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
