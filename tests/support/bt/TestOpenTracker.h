// TestOpenTracker: opentracker on 127.0.0.1, answering announces for the listed torrents only
// (whitelist mode), on a port the system picked.
//
//   TestOpenTracker tracker({infoHashHex});
//   ASSERT_TRUE(tracker.ok());
//   std::string url = tracker.announceUrl();   // "http://127.0.0.1:<port>/announce"
//
// It runs as the unprivileged user 65534 (as root it would lock itself into a chroot) and ends with
// the object.
#pragma once

#include "support/net/TestChildProcess.h"
#include "support/net/TestTempDir.h"

#include <string>
#include <vector>

class TestOpenTracker
{
public:
  // infoHashes: the v1 info hashes (40 hex digits) it tracks.
  explicit TestOpenTracker(const std::vector<std::string> &infoHashes);

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // The announce URL (its path starts with "/announce", which loopback trackers need).
  std::string announceUrl() const;
  std::string log() const;

private:
  TestTempDir dir_;
  TestChildProcess child_;
  int port_ = 0;
};
