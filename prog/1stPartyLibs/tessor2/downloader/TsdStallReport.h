// TsdStallReport: tells why a download gets no new data.
//
// A BitTorrent download may rightly wait for sources, so a download that gets nothing is not an error;
// but it must not wait in silence. The download feeds this object what its sources do (web seeds that
// failed, with their reasons; pieces that failed their hash check) and, about once a second while it
// transfers, how many verified bytes it has. The object says when a report is due: once no new data
// has come for a while, then once per interval while none comes, and once when data comes again.
// It also counts how long the download has had no source at all, for a caller that gives up then.
//
//   TsdStallReport stall(60);
//   stall.seedFailed(url, "peer banned");                      // from the session's alerts
//   if (stall.tick(nowMs, verifiedBytes) == TsdStallReport::Report)
//     tsLog("%s", stall.text(nowMs, {"web seed 10.0.0.1:80"}, "3 pieces missing", {{url, "14:05:12"}}).c_str());
//   stall.sources(nowMs, st.num_peers > 0 || !st.current_tracker.empty());
//   status.sourcelessSeconds = stall.sourcelessSeconds(nowMs);
//
// Used by one thread (the download's).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TsdStallReport
{
public:
  enum Event
  {
    Nothing,
    Report,  // no new data for a while: a report is due
    Resumed, // data arrives again after a report
  };

  // The first report comes once no new data has arrived for 10 s (or the interval, when shorter),
  // the next ones every interval (in seconds, at least 1) while still none arrives.
  explicit TsdStallReport(int intervalSeconds);

  // The transfer is not running (paused, checking, finished): the next tick starts watching afresh,
  // and the time without a source starts again from 0.
  void reset();
  // A web seed failed; the last reason is kept and the failures are counted.
  void seedFailed(const std::string &url, const std::string &reason);
  // A piece failed its hash check (its data was thrown away).
  void hashFailed();

  // One look at the transfer: the verified bytes it has at nowMs (milliseconds on a steady clock).
  Event tick(int64_t nowMs, int64_t verifiedBytes);
  // Whole seconds without new data at nowMs (after a Resumed event: how long it lasted).
  int idleSeconds(int64_t nowMs) const;

  // One look at the sources of the running transfer: any is true while it has one (a connected peer
  // or web seed, or a tracker that has answered).
  void sources(int64_t nowMs, bool any);
  // Whole seconds since the running transfer last had a source, as the last look saw it: 0 while it
  // has one, and before the first look.
  int sourcelessSeconds(int64_t nowMs) const;

  // One line: "No new data for 20 s; connected: <connected, or nothing>; <missing>; 5 pieces failed
  // their hash check; web seed <url> failed: <reason> (3 times), next try at 14:05:12". connected
  // names the sources connected now, each with why nothing comes from it; missing tells how the
  // missing pieces stand (left out when empty); nextTries names, by seed URL, when a failed seed that
  // waits is tried again.
  std::string text(int64_t nowMs, const std::vector<std::string> &connected, const std::string &missing = {},
                   const std::map<std::string, std::string> &nextTries = {}) const;

private:
  struct Failure
  {
    std::string reason;
    int count = 0;
  };

  const int64_t intervalMs_;
  const int64_t firstMs_;
  bool watching_ = false;
  int64_t verified_ = 0;
  int64_t lastDataMs_ = 0;
  int64_t lastReportMs_ = -1; // -1: nothing reported since data last came
  int64_t resumedIdleMs_ = 0;
  int64_t sourcelessSinceMs_ = -1; // -1: a source was there at the last look, or no look yet
  int hashFailures_ = 0;
  std::map<std::string, Failure> seedFailures_;
};
