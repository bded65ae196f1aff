#include "tessor2/downloader/TsdHttpSeeds.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/downloader/tsdTsp.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace
{
// True when the URL is the base or lies below it: a longer base that merely begins like it
// ("http://h/a" and "http://h/ab") is another seed.
bool isBaseOf(std::string_view base, std::string_view url)
{
  if (base.empty() || !url.starts_with(base)) return false;
  return url.size() == base.size() || base.back() == '/' || url[base.size()] == '/';
}
} // namespace

TsdHttpSeeds::TsdHttpSeeds()
    : clock_(
          []
          {
            using namespace std::chrono;
            return int64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
          })
{
}

void TsdHttpSeeds::add(std::string url, int weight)
{
  if (url.empty()) return;
  if (url.find(':') == std::string::npos) tsUrlSetScheme(url, "http");
  const std::string scheme = tsUrlGetScheme(url);
  if (!tsdNameEquals(scheme, "http") && !tsdNameEquals(scheme, "https"))
  {
    // The BitTorrent library fetches seeds over HTTP only; anything else would be a URL handed to it
    // that it cannot use or that points somewhere unexpected (a local file).
    tsLog("Unsupported HTTP seed %s", url.c_str());
    return;
  }

  std::lock_guard<std::mutex> lock(mutex_);
  int index = -1;
  for (size_t i = 0; i < urls_.size(); ++i)
    if (urls_[i] == url) index = int(i);
  if (index >= 0)
    for (auto &entry : byWeight_) entry.second.erase(index);
  else
  {
    index = int(urls_.size());
    urls_.push_back(std::move(url));
    failures_.push_back(0);
    restUntilMs_.push_back(0);
  }
  byWeight_[weight].insert(index);
  if (weight > maxWeight_) maxWeight_ = weight;
}

bool TsdHttpSeeds::inUseLocked(int index) const
{
  for (const auto &entry : inUse_)
    if (entry.second.count(index)) return true;
  return false;
}

std::string TsdHttpSeeds::getSeedUrlLocked(int weight, std::string_view first, std::string_view second)
{
  const auto seeds = byWeight_.find(weight);
  if (seeds == byWeight_.end()) return std::string();
  // A seed counts as taken wherever it was handed out: one re-weighted while in use must not be
  // handed out a second time under its new weight.
  std::vector<int> free;
  const int64_t now = clock_();
  for (int index : seeds->second)
    if (!inUseLocked(index) && restUntilMs_[size_t(index)] <= now) free.push_back(index);
  if (free.empty()) return std::string();
  const int chosen = free[size_t(std::rand()) % free.size()];
  inUse_[weight].insert(chosen);
  std::string url = urls_[size_t(chosen)];
  tsUrlAppend(url, first);
  tsUrlAppend(url, second);
  return url;
}

std::string TsdHttpSeeds::getSeedUrl(int weight, std::string_view first, std::string_view second)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return getSeedUrlLocked(weight, first, second);
}

std::string TsdHttpSeeds::getHighBandSeedUrl(std::string_view first, std::string_view second)
{
  return getSeedUrl(kHighBandWeight, first, second);
}

std::string TsdHttpSeeds::getNextSeedUrl(std::string_view first, std::string_view second)
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &entry : byWeight_)
  {
    if (entry.first == kHighBandWeight) continue;
    std::string url = getSeedUrlLocked(entry.first, first, second);
    if (!url.empty()) return url;
  }
  return std::string();
}

bool TsdHttpSeeds::isHighBandSeed(std::string_view url)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const auto seeds = byWeight_.find(kHighBandWeight);
  if (seeds == byWeight_.end()) return false;
  for (int index : seeds->second)
    if (isBaseOf(urls_[size_t(index)], url)) return true;
  return false;
}

int TsdHttpSeeds::findSeedLocked(std::string_view url) const
{
  for (size_t i = 0; i < urls_.size(); ++i)
    if (isBaseOf(urls_[i], url)) return int(i);
  return -1;
}

int TsdHttpSeeds::releaseSeedLocked(std::string_view url)
{
  const int index = findSeedLocked(url);
  if (index < 0) return -1;
  for (auto &entry : inUse_)
    if (entry.second.erase(index)) break;
  return index;
}

int TsdHttpSeeds::releaseSeed(std::string_view url)
{
  std::lock_guard<std::mutex> lock(mutex_);
  return releaseSeedLocked(url);
}

void TsdHttpSeeds::demoteSeed(std::string_view url)
{
  std::unique_lock<std::mutex> lock(mutex_);
  const int index = releaseSeedLocked(url);
  if (index < 0)
  {
    lock.unlock();
    tsLog("Unknown HTTP seed %s", std::string(url).c_str());
    return;
  }
  if (!demoteLocked(index))
  {
    lock.unlock();
    tsLog("Error: try to reall highband seed %s", std::string(url).c_str());
  }
}

bool TsdHttpSeeds::demoteLocked(int index)
{
  for (const auto &entry : byWeight_)
  {
    if (!entry.second.count(index)) continue;
    const int weight = entry.first;
    if (weight == kHighBandWeight) return false;
    // Behind every other weight. For an ordinary seed the sum already is; a local seed (-1) would
    // land among the ordinary seeds, stay local, or even become a high-band seed (with a largest
    // weight of 1), so it goes one past the largest weight instead.
    int demoted = weight + maxWeight_;
    if (demoted <= maxWeight_) demoted = maxWeight_ + 1;
    moveSeedLocked(index, demoted);
    return true;
  }
  return true;
}

void TsdHttpSeeds::moveSeedLocked(int index, int weight)
{
  for (auto it = byWeight_.begin(); it != byWeight_.end(); ++it)
  {
    if (!it->second.count(index)) continue;
    if (it->first == weight) return;
    it->second.erase(index);
    break;
  }
  byWeight_[weight].insert(index);
}

void TsdHttpSeeds::moveSeed(int index, int weight)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || size_t(index) >= urls_.size()) return;
  moveSeedLocked(index, weight);
}

bool TsdHttpSeeds::weightOf(int index, int &weight)
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &entry : byWeight_)
    if (entry.second.count(index))
    {
      weight = entry.first;
      return true;
    }
  return false;
}

void TsdHttpSeeds::setRetryDelay(int seconds)
{
  std::lock_guard<std::mutex> lock(mutex_);
  retryDelaySeconds_ = std::clamp(seconds, 1, 3600);
}

void TsdHttpSeeds::setClock(std::function<int64_t()> clock)
{
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(clock);
}

int64_t TsdHttpSeeds::nowMs() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_();
}

int TsdHttpSeeds::seedFailed(std::string_view url)
{
  std::unique_lock<std::mutex> lock(mutex_);
  const int index = releaseSeedLocked(url);
  if (index < 0)
  {
    lock.unlock();
    tsLog("Unknown HTTP seed %s", std::string(url).c_str());
    return -1;
  }
  // A high-band seed keeps its weight: it is only ever asked for by that weight.
  demoteLocked(index);
  int &failures = failures_[size_t(index)];
  const int rest = retryDelaySeconds_ << std::min(failures, kMaxRetryDoublings);
  if (failures <= kMaxRetryDoublings) ++failures;
  restUntilMs_[size_t(index)] = clock_() + int64_t(rest) * 1000;
  return rest;
}

void TsdHttpSeeds::seedServed(std::string_view url)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const int index = findSeedLocked(url);
  if (index >= 0) failures_[size_t(index)] = 0;
}
