// Downloads one generated game (1 GiB by default, a few large archives, dozens of medium files and
// thousands of small ones) over loopback, in a private network namespace, from one python3-libtorrent
// seeder (uTP off):
//   ours/peer     the downloader's download action with the seeder as forced peer;
//   libtorrent    a plain python3-libtorrent leecher (uTP off) connecting to the seeder;
//   aria2c        aria2c learning the seeder from opentracker;
// and from nginx as web seed alone:
//   ours/webseed  the download action with the web seed only;
//   curl          one curl fetching every file of the game on one connection.
// Every side is timed alike (benchRuns.h): start-up from its launch until the server sees the
// transfer start, then the transfer until every byte is verified and written; CPU seconds over its
// whole life. The sides run interleaved, one round after the other (each round starting one side
// further on), and every run prints its line as it ends. The summary gives each side's medians and,
// for ours against each reference, the ratio of the median rates with the lowest and highest ratio of
// the runs paired within a round.
// Run as root (for the namespace), pinned as the figures are meant:
//   taskset -c 4-7 bench_download [--rounds=N] [--sides=ours/peer,libtorrent,...]
// VN_BENCH_GAME_MB sets the game size (1024), VN_BENCH_PIECE_KB the piece size (1024),
// VN_BENCH_LT_SETTINGS libtorrent settings of our session to try ("name=value,...").
#include "benchRuns.h"

#include "common/benchMachine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace
{
int64_t envNumber(const char *name, int64_t fallback)
{
  const char *text = std::getenv(name);
  return text && std::atoll(text) > 0 ? std::atoll(text) : fallback;
}

struct Options
{
  int rounds = 3;
  std::vector<std::string> sides = benchSides();
};

bool parseOptions(int argc, char **argv, Options &options)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0 && std::atoi(arg.c_str() + 9) > 0)
      options.rounds = std::atoi(arg.c_str() + 9);
    else if (arg.rfind("--sides=", 0) == 0)
    {
      options.sides.clear();
      std::stringstream items(arg.substr(8));
      std::string side;
      while (std::getline(items, side, ','))
      {
        if (std::find(benchSides().begin(), benchSides().end(), side) == benchSides().end())
        {
          std::fprintf(stderr, "unknown side %s\n", side.c_str());
          return false;
        }
        options.sides.push_back(side);
      }
    }
    else
    {
      std::fprintf(stderr, "usage: bench_download [--rounds=N] [--sides=a,b,...]\n");
      return false;
    }
  }
  return !options.sides.empty();
}

double mbPerSecond(const BenchWorld &w, const BenchRun &run)
{
  return double(w.game.bytes) / 1e6 / run.transfer;
}

double cpuPerGiB(const BenchWorld &w, const BenchRun &run)
{
  return run.cpu / (double(w.game.bytes) / double(1 << 30));
}

void printRun(const BenchWorld &w, int round, const BenchRun &run)
{
  if (!run.error.empty())
  {
    std::printf("round %d  %-12s  load %5.2f  FAILED: %s\n", round, run.side.c_str(), run.load,
                run.error.c_str());
  }
  else
  {
    std::printf(
        "round %d  %-12s  load %5.2f  start-up %5.2f s  transfer %6.2f s  %7.1f MB/s  %5.2f CPU-s/GiB", round,
        run.side.c_str(), run.load, run.startup, run.transfer, mbPerSecond(w, run), cpuPerGiB(w, run));
    if (!run.detail.empty()) std::printf("  (%s)", run.detail.c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

// runs[round][side]: the run of that side in that round, when it succeeded.
using Rounds = std::vector<std::map<std::string, BenchRun>>;

void summary(const BenchWorld &w, const Rounds &rounds, const std::vector<std::string> &sides)
{
  std::printf("\nGame: %d files, %.1f MB; %d cores allowed; load average now %.2f\n", w.game.files,
              double(w.game.bytes) / 1e6, benchAllowedCores(), benchLoad1());
  std::printf("Medians of the runs that succeeded (min-max of the rate):\n");
  std::map<std::string, double> rate;
  for (const std::string &side : sides)
  {
    std::vector<double> rates, startups, cpus, loads;
    for (const auto &round : rounds)
      if (const auto it = round.find(side); it != round.end())
      {
        rates.push_back(mbPerSecond(w, it->second));
        startups.push_back(it->second.startup);
        cpus.push_back(cpuPerGiB(w, it->second));
        loads.push_back(it->second.load);
      }
    if (rates.empty())
    {
      std::printf("  %-12s  no run succeeded\n", side.c_str());
      continue;
    }
    rate[side] = benchMedian(rates);
    std::printf("  %-12s  %7.1f MB/s (%.1f-%.1f)  %5.2f CPU-s/GiB  start-up %.2f s  load %.2f  (%zu runs)\n",
                side.c_str(), rate[side], *std::min_element(rates.begin(), rates.end()),
                *std::max_element(rates.begin(), rates.end()), benchMedian(cpus), benchMedian(startups), benchMedian(loads),
                rates.size());
  }
  struct Pair
  {
    const char *ours, *reference, *goal;
  };
  const Pair pairs[] = {{"ours/peer", "libtorrent", "goal 1.0x, CPU at most 1.2x"},
                        {"ours/peer", "aria2c", "goal 1.6x"},
                        {"ours/webseed", "curl", "goal 0.8x"}};
  std::printf(
      "Ratios, ours over the reference (rate: the median rates' ratio, min-max of the paired runs' ratios;"
      " CPU per GiB: the medians' ratio):\n");
  for (const Pair &pair : pairs)
  {
    std::vector<double> paired, cpu;
    for (const auto &round : rounds)
    {
      const auto ours = round.find(pair.ours), ref = round.find(pair.reference);
      if (ours == round.end() || ref == round.end()) continue;
      paired.push_back(ref->second.transfer / ours->second.transfer);
      cpu.push_back(cpuPerGiB(w, ours->second) / cpuPerGiB(w, ref->second));
    }
    if (paired.empty()) continue;
    std::printf("  %-12s / %-10s  rate %.2fx (%.2f-%.2f)  CPU %.2fx  (%s)\n", pair.ours, pair.reference,
                rate[pair.ours] / rate[pair.reference], *std::min_element(paired.begin(), paired.end()),
                *std::max_element(paired.begin(), paired.end()), benchMedian(cpu), pair.goal);
  }
}
} // namespace

int main(int argc, char **argv)
{
  Options options;
  if (!parseOptions(argc, argv, options)) return 1;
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
    FILE *log = std::fopen(world.logPath().c_str(), "w");
    benchSetLog(log);
    std::printf("Making the game and starting the servers (load average %.2f, %d cores allowed)...\n",
                benchLoad1(), benchAllowedCores());
    std::fflush(stdout);
    if (world.setUp(envNumber("VN_BENCH_GAME_MB", 1024) << 20,
                    int(envNumber("VN_BENCH_PIECE_KB", 1024) << 10)))
    {
      Rounds rounds(size_t(options.rounds));
      const size_t n = options.sides.size();
      for (int r = 0; r < options.rounds && !gBenchInterrupted; ++r)
        for (size_t i = 0; i < n && !gBenchInterrupted; ++i)
        {
          // Each round starts one side further on, so that no side always runs first or after the same one.
          const std::string &side = options.sides[(size_t(r) + i) % n];
          const BenchRun run = benchRunSide(world, side);
          printRun(world, r + 1, run);
          if (run.error.empty()) rounds[size_t(r)][side] = run;
        }
      summary(world, rounds, options.sides);
    }
    else
    {
      std::fprintf(stderr, "%s\n", world.error.c_str());
      status = 1;
    }
    benchSetLog(nullptr);
    if (log) std::fclose(log);
  }
  return status;
}
