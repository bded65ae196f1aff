/*
 * Checks the report a failed update sends to the event log service: where it goes, what it holds
 * and how long the launcher waits for it. The endpoint comes from an environment setting, and a
 * local HTTP server plays the service. Log messages and the recorded sleeps show which way
 * send_event_log took.
 */
#include "pravel/stats.h"

#include "pravelTestSupport.h"

#include "engine2/kernel/debug.h"
#include "gameLibs/eventLog/eventLog.h"
#include "tessor2/base/tsDeployment.h"

#include <fstream>

using pravel::state;

namespace
{
// Kept outside the fixture because sleepMs is given a plain function, which has no access to a
// test object; each test therefore clears it first.
std::vector<int> slept;
void record_sleep(int ms)
{
  slept.push_back(ms);
}

class EventLogReportTest : public PravelTest
{
protected:
  EventLogReportTest()
  {
    slept.clear();
    state().sleepMs = &record_sleep;
  }
  // Runs before the base fixture is destroyed, so a log opened in the launcher folder is closed
  // while folder_ still exists.
  ~EventLogReportTest() override { close_log_files(); }

  EventLogServer eventLog_;
};

TEST_F(EventLogReportTest, endpointSettingTable)
{
  struct Case
  {
    const char *value;
    bool ok;
    const char *scheme, *host;
    int port;
  } cases[] = {
      {"events.example", true, "https", "events.example", 7800},
      {"events.example:8443", true, "https", "events.example", 8443},
      {"http://127.0.0.1:81", true, "http", "127.0.0.1", 81},
      {"https://events.example", true, "https", "events.example", 7800},
      {"ftp://events.example", false, "", "", 0},
      {"http://", false, "", "", 0},
  };
  for (const Case &c : cases)
  {
    ScopedEnv env("VORNAK_EVENT_LOG_HOST", c.value);
    // The reload follows each change of the variable, so that the lookup works with the row's
    // value.
    tsDeploymentReload();
    std::string scheme, host;
    int port = 0;
    ASSERT_EQ(pravel::event_log_endpoint(scheme, host, port), c.ok) << c.value;
    if (!c.ok) continue;
    EXPECT_EQ(scheme, c.scheme) << c.value;
    EXPECT_EQ(host, c.host) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
  }
}

TEST_F(EventLogReportTest, failureIsPostedWithTheLogTail)
{
  start_classic_debug_system((folder_.path() + "/").c_str(), false);
  // Each line has at least 32 characters, so 40 of them make 1280 bytes or more, enough for ten
  // 128-byte cycles.
  for (int i = 0; i < 40; i++) logdbg("work step %d of the failed update", i);

  pravel::send_event_log("error_unpack");
  // The call waited for the post to end: the service has the record already.
  EXPECT_EQ(eventLog_.server().requests("/obj").size(), 1u);
  std::vector<Json::Value> metas = eventLog_.events(1);
  ASSERT_EQ(metas.size(), 1u);
  Json::Value expected(Json::objectValue);
  expected["error"] = "error_unpack";
  expected["origin"] = "Pravel";
  expected["platform"] = "linux";
  expected["type"] = "pravel";
  expected["version"] = "1.0.0.25";
  EXPECT_EQ(metas[0], expected);
  EXPECT_EQ(eventLog_.server().requests("/obj")[0].header("User-Agent"), "Pravel");

  // The data is the end of the log as it was when the record was made, in whole 128-byte cycles.
  const std::string body = eventLog_.server().requests("/obj")[0].body;
  // The first two bytes hold the JSON length, low byte first: 0x2C 0x01 is 44 + 256 = 300, and the
  // log data then starts at 304, after the 4-byte header. The unsigned casts keep bytes above 127
  // from turning negative.
  const size_t jsonLen = size_t((unsigned char)body[0]) | size_t((unsigned char)body[1]) << 8;
  const std::string tail = body.substr(4 + jsonLen);
  std::ifstream in(get_log_file_path(), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty tail would pass the next two checks, so the size is required first.
  ASSERT_GE(tail.size(), 128u);
  EXPECT_EQ(tail.size() % 128, 0u);
  EXPECT_NE(log.find(tail), std::string::npos);
  EXPECT_NE(tail.find("work step 39 of the failed update"), std::string::npos);

  EXPECT_TRUE(log_.contains("Sending event log, platform: linux, version: 1.0.0.25, error: error_unpack"));
  EXPECT_TRUE(log_.contains("Done waiting for event log to be sent."));
  EXPECT_FALSE(log_.contains("was not sent within"));
  EXPECT_TRUE(slept.empty());
}

TEST_F(EventLogReportTest, silentServiceCostsNoMoreThanTheBound)
{
  TestHttpServer silent;
  TestGate gate;
  // The gate holds the answer back, so the post cannot end within the 200 ms bound set below.
  silent.reply("/obj", {.gate = gate});
  ScopedEnv env("VORNAK_EVENT_LOG_HOST", ("http://127.0.0.1:" + std::to_string(silent.port())).c_str());
  tsDeploymentReload();
  state().eventLogWaitMs = 200;
  pravel::send_event_log("error_unpack");
  EXPECT_TRUE(log_.contains("The event log was not sent within 200 ms, going on without it"));
  EXPECT_TRUE(log_.contains("Done waiting for event log to be sent."));
  EXPECT_TRUE(gate.waitArrived(5000));
  // The post needs its answer to end, and it must end before the local gate and server are
  // destroyed.
  gate.release();
  // The post ends on its own once answered.
  EXPECT_TRUE(event_log::wait_sent(10000));
}

TEST_F(EventLogReportTest, unusableEndpointSendsNothing)
{
  // An unsupported scheme is refused like "ftp" in the table, so no post starts.
  ScopedEnv env("VORNAK_EVENT_LOG_HOST", "gopher://127.0.0.1");
  tsDeploymentReload();
  pravel::send_event_log("error_unpack");
  EXPECT_TRUE(log_.contains("Couldn't initialize event log. The error log will not be sent."));
  EXPECT_TRUE(slept.empty());
  EXPECT_TRUE(eventLog_.events(1, 200).empty());
}
} // namespace
