/*
 * Turns periodic looks at a clock and a byte count into report events. tick() works on two times,
 * when the byte count last changed and when a report was last due; a change restarts the wait.
 * seedFailed() and hashFailed() only gather what text() prints and do not affect when a report
 * comes. sources() runs a separate clock that tick() never reads.
 */
#include "tessor2/downloader/TsdStallReport.h"

#include <algorithm>

namespace
{
constexpr int64_t kFirstReportMs = 10000;
} // namespace

// An interval of 60 gives 60000 and a first wait of 10000; 5 gives 5000 for both, and 0 counts as
// 1 second. firstMs_ reads intervalMs_, so intervalMs_ must stay declared first.
TsdStallReport::TsdStallReport(int intervalSeconds)
    : intervalMs_(int64_t(std::max(intervalSeconds, 1)) * 1000),
      firstMs_(std::min(kFirstReportMs, intervalMs_))
{
}

void TsdStallReport::reset()
{
  // The failure counts and reasons are kept, so later reports still list them.
  watching_ = false;
  lastReportMs_ = -1;
  sourcelessSinceMs_ = -1;
}

void TsdStallReport::seedFailed(const std::string &url, const std::string &reason)
{
  Failure &f = seedFailures_[url];
  f.reason = reason;
  ++f.count;
}

void TsdStallReport::hashFailed()
{
  ++hashFailures_;
}

TsdStallReport::Event TsdStallReport::tick(int64_t nowMs, int64_t verifiedBytes)
{
  if (!watching_)
  {
    watching_ = true;
    verified_ = verifiedBytes;
    lastDataMs_ = nowMs;
    lastReportMs_ = -1;
    return Nothing;
  }
  // Any difference counts as movement, so a falling byte count restarts the wait too.
  if (verifiedBytes != verified_)
  {
    verified_ = verifiedBytes;
    const bool reported = lastReportMs_ >= 0;
    // The gap has to be taken before lastDataMs_ moves to now, or idleSeconds() could not tell how
    // long the pause lasted.
    resumedIdleMs_ = nowMs - lastDataMs_;
    lastDataMs_ = nowMs;
    lastReportMs_ = -1;
    return reported ? Resumed : Nothing;
  }
  // With an interval of 60 and data last seen at 0, reports fall due at 10000, then at 70000.
  const bool due = lastReportMs_ < 0 ? nowMs - lastDataMs_ >= firstMs_ : nowMs - lastReportMs_ >= intervalMs_;
  if (!due) return Nothing;
  lastReportMs_ = nowMs;
  return Report;
}

int TsdStallReport::idleSeconds(int64_t nowMs) const
{
  // Equal times mean the byte count changed in this very tick, where the plain difference would be
  // 0.
  const int64_t ms = lastDataMs_ == nowMs ? resumedIdleMs_ : nowMs - lastDataMs_;
  return int(std::max<int64_t>(ms, 0) / 1000);
}

void TsdStallReport::sources(int64_t nowMs, bool any)
{
  // Only the first look without a source sets the start; later ones leave it, so the time keeps
  // growing.
  if (any)
    sourcelessSinceMs_ = -1;
  else if (sourcelessSinceMs_ < 0)
    sourcelessSinceMs_ = nowMs;
}

int TsdStallReport::sourcelessSeconds(int64_t nowMs) const
{
  if (sourcelessSinceMs_ < 0) return 0;
  return int(std::max<int64_t>(nowMs - sourcelessSinceMs_, 0) / 1000);
}

std::string TsdStallReport::text(int64_t nowMs, const std::vector<std::string> &connected,
                                 const std::string &missing,
                                 const std::map<std::string, std::string> &nextTries) const
{
  std::string out = "No new data for " + std::to_string(idleSeconds(nowMs)) + " s; connected: ";
  if (connected.empty()) out += "nothing";
  for (size_t i = 0; i < connected.size(); ++i) out += (i ? ", " : "") + connected[i];
  if (!missing.empty()) out += "; " + missing;
  if (hashFailures_ > 0)
    out += "; " + std::to_string(hashFailures_) + (hashFailures_ == 1 ? " piece" : " pieces") +
           " failed their hash check";
  for (const auto &[url, failure] : seedFailures_)
  {
    // The session follows redirects of web seeds to http and https addresses only; it names a
    // refused one by the target it was sent to.
    const bool web = url.starts_with("http://") || url.starts_with("https://");
    out +=
        (web ? "; web seed " + url + " failed: " : "; a web seed's redirect to " + url + " was refused: ") +
        failure.reason;
    if (failure.count > 1) out += " (" + std::to_string(failure.count) + " times)";
    if (const auto next = nextTries.find(url); next != nextTries.end()) out += ", next try at " + next->second;
  }
  return out;
}
