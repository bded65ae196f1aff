// Test support of the self-updater: a fresh program state over a temporary launcher folder, counters
// received on loopback, and recording stand-ins for the programs it starts.
#pragma once

#include "pravel/programState.h"

#include "support/net/TestHttpServer.h"
#include "support/net/TestTempDir.h"
#include "support/net/UdpReceiver.h"
#include "support/scopedEnv.h"
#include "support/tsLogCapture.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <string>
#include <vector>

// What a stand-in program recorded about its start.
struct StandInRecord
{
  std::vector<std::string> argv; // argv[0] first
  std::string cwd;
  std::map<std::string, std::string> env; // DMM_USER_ID and DMM_TOKEN when set
};

// Writes an executable shell script at path that records its start (read back with read_record) and
// then runs extra shell lines.
void write_stand_in(const std::string &path, const std::string &extra = "");
// The record of a stand-in at path, waiting up to wait_ms for it; false when none appeared.
bool read_record(const std::string &path, StandInRecord &record, int wait_ms = 5000);

// A loopback server for event records over plain HTTP, made the deployment's event-log host while in
// scope. Its threads run from the start, so death tests (which fork) do without it.
class EventLogServer
{
public:
  EventLogServer();
  ~EventLogServer();

  // The meta objects of the records received, waiting up to wait_ms for at least count of them.
  std::vector<Json::Value> events(size_t count, int wait_ms = 5000);
  const TestHttpServer &server() const { return server_; }

private:
  TestHttpServer server_;
  ScopedEnv host_;
};

// Each test gets a fresh program state whose launcher folder is a temporary folder (the executable
// "tresk" in it), counters going to a loopback receiver, event records to a closed loopback port, no
// display for message boxes, the runtime folder in a temporary folder, the BLK switches of the program,
// and the library log captured.
class PravelTest : public ::testing::Test
{
protected:
  PravelTest();
  ~PravelTest() override;

  // The counters received so far ("name" without the prefix and value), waiting briefly for stragglers.
  std::vector<std::string> counters();
  // Path in the launcher folder.
  std::string file(const std::string &name) const { return folder_.file(name); }

  // The BLK switches as the program sets them (a broken file is reported, never fatal), restored after.
  const bool blkSwitches_[4];

  TestTempDir folder_;
  TestTempDir runtime_;
  UdpReceiver statsd_;
  ScopedEnv statsdHost_;
  ScopedEnv eventLogHost_;
  ScopedEnv display_;
  ScopedEnv waylandDisplay_;
  ScopedEnv runtimeDir_;
  TsLogCapture log_;
  std::vector<std::string> counters_;
};
