// TsdHttpSeeds: the downloader's list of HTTP seeds (web servers that mirror package content), shared
// by every project.
//
// Each seed is a base URL with an integer weight: -1 local HTTP peers, 0 high-band seeds (handed out
// only on request), 1 and above ordinary seeds. The list hands out the lightest free seed, picked at
// random within its weight, never hands out a seed that is still in use, and moves a failing seed
// behind all others. A seed that failed (an error answer, a refused or timed-out connect) rests until
// its retry time before it is handed out again; the rest doubles with each failure in a row. A
// handed-out URL is the base followed by "/<project>/<version>".
//
//   seeds.add("http://cdn1.example/content", 1);
//   std::string url = seeds.getNextSeedUrl(project, version);   // "" when none is free
//   ...
//   seeds.releaseSeed(url);   // or demoteSeed(url) when it served badly, seedFailed(url) when it failed
//
// One lock guards the list: the updater's thread fills it while action threads and the BitTorrent
// library's network thread take and return seeds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TsdHttpSeeds
{
public:
  // Weights with a meaning of their own.
  static constexpr int kLocalWeight = -1;
  static constexpr int kHighBandWeight = 0;
  // The rest of a failed seed doubles with each failure in a row this many times at most.
  static constexpr int kMaxRetryDoublings = 3;

  TsdHttpSeeds();

  // Adds the seed with the weight, or gives an existing one (same text) the new weight; it keeps its
  // identity and its in-use mark. An empty URL is ignored; a URL without any ':' gets "http://" in
  // front. Only http and https seeds are kept: any other scheme logs "Unsupported HTTP seed %s".
  void add(std::string url, int weight);

  // Hands out a free seed of the weight and answers its URL with the two parts appended (tsUrlAppend);
  // empty when the weight has no free seed. A seed resting after a failure is not free.
  std::string getSeedUrl(int weight, std::string_view first, std::string_view second);
  // getSeedUrl with the high-band weight.
  std::string getHighBandSeedUrl(std::string_view first, std::string_view second);
  // The seed of the lightest weight with a free one, high-band seeds left out; empty when none is free.
  std::string getNextSeedUrl(std::string_view first, std::string_view second);

  // True when the URL is, or lies below, the base URL of a high-band seed.
  bool isHighBandSeed(std::string_view url);

  // Ends the use of the first seed (in the order added) whose base URL the URL is or lies below, and
  // answers its index; -1, changing nothing, when there is none. A base matches only at a path
  // boundary: it is the whole URL or is followed by '/'.
  int releaseSeed(std::string_view url);

  // Releases the seed and moves it behind every other weight (its weight plus the largest weight ever
  // added, and at least one more than that largest weight). "Unknown HTTP seed %s" when no seed
  // matches; a high-band seed only logs "Error: try to reall highband seed %s".
  void demoteSeed(std::string_view url);

  // Gives the seed with the index the new weight.
  void moveSeed(int index, int weight);

  // The rest of a seed after its first failure in a row, in seconds (1 to 3600; 30 by default).
  void setRetryDelay(int seconds);
  // The clock of the retry times: milliseconds of a steady clock (tests set their own).
  void setClock(std::function<int64_t()> clock);
  int64_t nowMs() const;

  // The seed the URL is, or lies below, failed: it is released and, unless it is a high-band seed,
  // moved behind every other weight as demoteSeed moves it; it is not handed out again before its
  // retry time, the retry delay doubled for each failure in a row before this one (up to
  // kMaxRetryDoublings times: 30, 60, 120, 240 s by default). Answers the rest in seconds; -1,
  // changing nothing, for a URL of no seed ("Unknown HTTP seed %s").
  int seedFailed(std::string_view url);
  // The seed served data: its failures in a row are over, and a later one rests the retry delay only.
  void seedServed(std::string_view url);

  // The weight of the seed with the index; false when there is no such seed.
  bool weightOf(int index, int &weight);

private:
  std::string getSeedUrlLocked(int weight, std::string_view first, std::string_view second);
  int findSeedLocked(std::string_view url) const;
  int releaseSeedLocked(std::string_view url);
  void moveSeedLocked(int index, int weight);
  // Moves the seed behind every other weight; false, leaving it, for a high-band seed.
  bool demoteLocked(int index);
  bool inUseLocked(int index) const;

  mutable std::mutex mutex_;
  std::vector<std::string> urls_;         // the seed's index is its identity
  std::map<int, std::set<int>> byWeight_; // weight -> seeds; every seed under exactly one weight
  std::map<int, std::set<int>> inUse_;    // weight handed out under -> seeds not yet released
  int maxWeight_ = 0;                     // the largest weight ever added
  // Per seed index: failures in a row, and the clock time before which it is not handed out.
  std::vector<int> failures_;
  std::vector<int64_t> restUntilMs_;
  int retryDelaySeconds_ = 30;
  std::function<int64_t()> clock_;
};
