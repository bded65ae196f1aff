/*
 * Checks the host ping through its result, its number of echo attempts and the lines it logs. Most
 * tests replace name resolution and the echo with scripted functions installed by a fixture, so
 * timeouts and errors come on demand. Two tests use the real loopback address instead, one of them
 * in a child process without root rights.
 */
#include "tessor2/base/tsPing.h"

#include "support/tsLogCapture.h"
#include "prog/1stPartyLibs/tessor2/base/files/tsTestTree.h"
#include "tessor2/base/internal/tsPingSeam.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace ts_internal;

namespace
{
// A scripted network: what resolution answers and what each echo attempt gives.
struct FakeNet
{
  int resolveError = 0;
  // Must hold at least one entry whenever an echo is sent, because the last index is computed as
  // size() - 1.
  std::vector<EchoResult> echoes; // one per attempt; the last repeats
  int attempts = 0;
  std::string resolved;
};
// The seam takes plain functions, which carry no state of their own, so they reach the running
// test's script through this pointer.
FakeNet *gNet = nullptr;

int fakeResolve(const char *host, in_addr *addr)
{
  gNet->resolved = host;
  if (gNet->resolveError) return gNet->resolveError;
  addr->s_addr = htonl(INADDR_LOOPBACK);
  return 0;
}

EchoResult fakeEcho(in_addr, int timeoutMs)
{
  EXPECT_EQ(timeoutMs, 1500);
  // Attempts count up before the lookup. With four entries, attempts 0 to 3 take them in order,
  // and a fifth would get entry 3 again.
  const size_t i = size_t(gNet->attempts++);
  return gNet->echoes[i < gNet->echoes.size() ? i : gNet->echoes.size() - 1];
}

class PingSeamTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The script is in place before the fakes can be called, and TearDown takes the two away in
    // the reverse order.
    gNet = &net;
    set_ping_seam(&seam);
  }
  void TearDown() override
  {
    set_ping_seam(nullptr);
    gNet = nullptr;
  }
  FakeNet net;
  PingSeam seam{fakeResolve, fakeEcho};
};
} // namespace

TEST(PingTest, loopbackAnswers)
{
  TsLogCapture log;
  EXPECT_TRUE(tsPingHost("127.0.0.1"));
  EXPECT_EQ(log.calls(), std::vector<std::string>{"Ping to 127.0.0.1: 1"});
}

TEST_F(PingSeamTest, unresolvableHostLogsAndFailsWithoutEcho)
{
  // The echo script stays empty here, which is fine only because a failed resolution ends the ping
  // before any echo.
  net.resolveError = PING_HOST_NOT_FOUND;
  TsLogCapture log;
  EXPECT_FALSE(tsPingHost("no.such.host.invalid"));
  EXPECT_EQ(net.attempts, 0);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"Couldn't resolve host no.such.host.invalid; error #11001",
                                                   "Ping to no.such.host.invalid: 0"}));
}

TEST_F(PingSeamTest, silentHostGetsFourAttempts)
{
  // The single entry repeats, so all four attempts time out: the first one and the 3 recurring
  // ones that the log line counts.
  net.echoes = {{EchoOutcome::Timeout, PING_REQ_TIMED_OUT}};
  TsLogCapture log;
  EXPECT_FALSE(tsPingHost("silent"));
  EXPECT_EQ(net.attempts, 4);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"Couldn't ping silent due to 3 recurring timeouts",
                                                   "Ping to silent: 0"}));
}

TEST_F(PingSeamTest, answerAfterTimeoutsSucceeds)
{
  // The reply comes on the fourth attempt, the last one allowed, so a smaller limit would fail
  // here.
  net.echoes = {{EchoOutcome::Timeout, PING_REQ_TIMED_OUT},
                {EchoOutcome::Timeout, PING_REQ_TIMED_OUT},
                {EchoOutcome::Timeout, PING_REQ_TIMED_OUT},
                {EchoOutcome::Reply, 0}};
  EXPECT_TRUE(tsPingHost("slow"));
  EXPECT_EQ(net.attempts, 4);
}

TEST_F(PingSeamTest, eachOtherOutcomeEndsAtOnceWithItsLine)
{
  struct Case
  {
    // A reply alone is not success: one with a nonzero status, such as 11003, also fails the ping.
    EchoResult echo;
    std::string line; // empty: none before the last
  } cases[] = {
      {{EchoOutcome::Reply, 11003}, "Ping error status 11003"},
      {{EchoOutcome::Failed, 5}, "Couldn't ping h, error#5"},
      {{EchoOutcome::OpenFailed, 5}, "Couldn't open an ICMP request to h error #5"},
  };
  for (const Case &c : cases)
  {
    net.attempts = 0;
    // The good reply in second place would turn a wrong retry into success, so the test would
    // notice it.
    net.echoes = {c.echo, {EchoOutcome::Reply, 0}};
    TsLogCapture log;
    EXPECT_FALSE(tsPingHost("h"));
    EXPECT_EQ(net.attempts, 1);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{c.line, "Ping to h: 0"}));
  }
}

TEST_F(PingSeamTest, nullHostIsAnUnresolvableEmptyName)
{
  net.resolveError = PING_HOST_NOT_FOUND;
  EXPECT_FALSE(tsPingHost(nullptr));
  EXPECT_EQ(net.resolved, "");
}

TEST(PingTest, unprivilegedUserNeedsPingGroupRange)
{
  // Without CAP_NET_RAW only the ICMP datagram socket is left, and the system allows it to the groups
  // in net.ipv4.ping_group_range.
  unsigned lo = 1, hi = 0;
  if (FILE *f = fopen("/proc/sys/net/ipv4/ping_group_range", "r"))
  {
    // A partial read may already have changed lo, so both go back to 1 and 0, an empty range that
    // allows nobody.
    if (fscanf(f, "%u %u", &lo, &hi) != 2) lo = 1, hi = 0;
    fclose(f);
  }
  const bool allowed = lo <= tstest::kNobody && tstest::kNobody <= hi;
  const int rc = tstest::runAsNobody(
      [&]
      {
        // The child reports by exit code, since gtest assertions are not usable there: 1 for a
        // ping that should have worked, 2 for one that should not have, 3 for wrong log lines.
        TsLogCapture log;
        const bool ok = tsPingHost("127.0.0.1");
        if (allowed) return ok ? 0 : 1;
        if (ok) return 2;
        return log.calls() == std::vector<std::string>{"Couldn't open an ICMP request to 127.0.0.1 error #5",
                                                       "Ping to 127.0.0.1: 0"}
                   ? 0
                   : 3;
      });
  EXPECT_EQ(rc, 0) << (allowed ? "datagram ICMP allowed" : "no ICMP socket allowed");
}
