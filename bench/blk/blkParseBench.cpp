// Parses BLK text that holds one block of parameters (or of small sub-blocks), 1, 2, 4 and 8 MB of it,
// and reports the time per MB of text: a parse that takes time in proportion to its text shows the same
// figure at every size.
// Five shapes, since each stresses another table of the tree:
//   distinct  every parameter has a name of its own (the name map, the first-of-name look-up);
//   repeated  one name for all of them, integer values (the parameter table alone);
//   strings   one name, a string value each (the string pool);
//   complex   one name, point values (the table of wide values);
//   blocks    one small sub-block after another (the sub-block table).
// After Google Benchmark's lines it prints, per shape, the least CPU time of a parse per MB at each size
// and the ratio of that figure at 8 MB to the one at 1 MB.
// Run: bench_blk [--benchmark_filter=strings]   (pinned: taskset -c 4-7 bench_blk)
#include "common/benchMachine.h"
#include "engine2/ioSys/dataBlock.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace
{
enum Shape
{
  DISTINCT,
  REPEATED,
  STRINGS,
  COMPLEX,
  BLOCKS,
  SHAPES
};

std::string line(Shape shape, int i)
{
  const std::string n = std::to_string(i);
  switch (shape)
  {
  case DISTINCT:
    return "param_" + n + ":i=" + n + "\n";
  case REPEATED:
    return "param:i=" + n + "\n";
  case STRINGS:
    return "param:t=\"value " + n + "\"\n";
  case COMPLEX:
    return "param:p3=" + n + ", 2.5, -1\n";
  case BLOCKS:
    return "sub{v:i=" + n + ";}\n";
  case SHAPES:
    break;
  }
  return {};
}

// Text of at least mb megabytes, inside one block.
std::string text(Shape shape, int mb)
{
  const size_t want = size_t(mb) << 20;
  std::string t = "block{\n";
  t.reserve(want + 64);
  for (int i = 0; t.size() < want; i++) t += line(shape, i);
  t += "}\n";
  return t;
}

const char *const kShapeNames[SHAPES] = {"distinct", "repeated", "strings", "complex", "blocks"};
constexpr int kSizes[] = {1, 2, 4, 8};

// The least thread CPU time of one parse, per shape and size (the figure least disturbed by other work
// on a shared machine), for the summary.
double best_ms[SHAPES][4];

double thread_cpu_ms()
{
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

int size_index(int mb)
{
  for (int i = 0; i < 4; i++)
    if (kSizes[i] == mb) return i;
  return 0;
}

void BM_ParseBlk(benchmark::State &state, Shape shape)
{
  const int mb = int(state.range(0));
  const std::string doc = text(shape, mb);
  int items = 0;
  double &best = best_ms[shape][size_index(mb)];
  for (auto _ : state)
  {
    const double start = thread_cpu_ms();
    DataBlock blk;
    if (!blk.loadTextBytes(doc.data(), int(doc.size()), "bench.blk")) state.SkipWithError("parse failed");
    const double ms = thread_cpu_ms() - start;
    if (best == 0 || ms < best) best = ms;
    const DataBlock *top = blk.getBlock(0);
    items = top ? top->paramCount() + top->blockCount() : 0;
  }
  state.counters["items"] = items;
  state.counters["load"] = benchLoad1();
}

// One line per shape: the least CPU time per MB at each size, and its ratio at 8 MB to that at 1 MB
// (1 for a parse in linear time; 8 for one in quadratic time).
void print_summary()
{
  std::printf("\nCPU ms per MB of text (least of the runs; load %.2f, %d cores)\n", benchLoad1(),
              benchAllowedCores());
  std::printf("%-10s %10s %10s %10s %10s %10s\n", "shape", "1 MB", "2 MB", "4 MB", "8 MB", "8MB/1MB");
  for (int s = 0; s < SHAPES; s++)
  {
    if (best_ms[s][0] == 0 && best_ms[s][3] == 0) continue;
    std::printf("%-10s", kShapeNames[s]);
    for (int i = 0; i < 4; i++) std::printf(" %10.1f", best_ms[s][i] / kSizes[i]);
    const double first = best_ms[s][0] / kSizes[0], last = best_ms[s][3] / kSizes[3];
    std::printf(" %10.2f\n", first > 0 ? last / first : 0.0);
  }
}

BENCHMARK_CAPTURE(BM_ParseBlk, distinct, DISTINCT)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseBlk, repeated, REPEATED)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseBlk, strings, STRINGS)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseBlk, complex, COMPLEX)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseBlk, blocks, BLOCKS)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // As in the programs after their start: a text that does not load is a failed load, not a fatal error.
  DataBlock::fatalIfFileMissing = DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = DataBlock::fatalIfParamMissing = false;
  std::printf("load %.2f, %d cores\n", benchLoad1(), benchAllowedCores());
  benchmark::RunSpecifiedBenchmarks();
  print_summary();
  benchmark::Shutdown();
  return 0;
}
