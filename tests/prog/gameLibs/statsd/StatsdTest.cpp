#include "statsdTestSupport.h"

#include "gameLibs/statsd/statsd.h"
#include "gameLibs/statsd/statsdGauge.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const char *const kUpdaterKeys[] = {"production", "pravel", "win", nullptr};
const char *const kShortKeys[] = {"p", nullptr};

class StatsdTest : public testing::Test
{
protected:
  void SetUp() override { statsd::shutdown(); }
  void TearDown() override { statsd::shutdown(); }

  bool init(const char *const *keys = kShortKeys)
  {
    return statsd::init(&logger, keys, "127.0.0.1", receiver.port());
  }

  // The next datagram must be exactly this line; used after calls that must send nothing, so that a
  // stray datagram shows up in place of the marker.
  void expectNext(const std::string &line)
  {
    std::optional<std::string> got = receiver.receive();
    ASSERT_TRUE(got.has_value()) << "no datagram, expected " << line;
    EXPECT_EQ(*got, line);
  }
  void expectNothingSentBefore(const char *marker_metric)
  {
    statsd::counter(marker_metric, 1);
    expectNext(std::string("p.") + marker_metric + ":1|c");
  }
  size_t countMessages(const std::string &m) const
  {
    size_t n = 0;
    for (const std::string &s : logger.messages) n += s == m;
    return n;
  }

  UdpReceiver receiver;
  RecordingLogger logger;
};
} // namespace

TEST_F(StatsdTest, initThenCounterSendsTheExactLine)
{
  ASSERT_TRUE(init(kUpdaterKeys));
  statsd::counter("version.3.3.1", 1);
  expectNext("production.pravel.win.version.3.3.1:1|c");

  std::vector<std::string> expected = {
      "I: statsd::set_prefix: setting statsd prefix: 'production.pravel.win.'",
      "I: statsd::connect: statsd server: 127.0.0.1:" + std::to_string(receiver.port()),
  };
  EXPECT_EQ(logger.messages, expected);
}

TEST_F(StatsdTest, sendFormatsEachLineExactly)
{
  ASSERT_TRUE(init());
  struct Case
  {
    const char *metric, *type, *val_pref;
    int value;
    const char *line;
  } cases[] = {
      {"error.network", "c", "", 1, "p.error.network:1|c"},
      {"m", "c", "", -3, "p.m:-3|c"},
      {"m", "c", "", INT_MAX, "p.m:2147483647|c"},
      {"m", "c", "", INT_MIN, "p.m:-2147483648|c"},
      {"m", "ms", "", 250, "p.m:250|ms"},
      {"m", "g", "+", 7, "p.m:+7|g"},
  };
  for (const Case &c : cases)
  {
    statsd::statsd_send(c.metric, c.type, c.val_pref, c.value);
    expectNext(c.line);
  }
  statsd::counter("p2p.seeder", 2);
  expectNext("p.p2p.seeder:2|c");
  EXPECT_EQ(countMessages("E: "), 0u);
}

TEST_F(StatsdTest, gaugeSetsAnAbsoluteValue)
{
  ASSERT_TRUE(init());
  // No sign in front of the value: statsd reads "+N" as a change and the gauge would keep growing.
  statsd::gauge("http.hosts.cdn1.speed", 1500);
  expectNext("p.http.hosts.cdn1.speed:1500|g");
  statsd::gauge("http.hosts.cdn1.speed", 1500);
  expectNext("p.http.hosts.cdn1.speed:1500|g");
  statsd::gauge("g", 0);
  expectNext("p.g:0|g");
  // A negative value is set by zeroing the gauge, then applying the negative change.
  statsd::gauge("g", -5);
  expectNext("p.g:0|g");
  expectNext("p.g:-5|g");
}

TEST_F(StatsdTest, overLongLineIsRefusedAndLogged)
{
  ASSERT_TRUE(init());
  // "p." + metric + ":1|c" is the metric's length + 6.
  std::string fits(995 - 6, 'a'), too_long(996 - 6, 'b');
  statsd::counter(fits.c_str(), 1);
  expectNext("p." + fits + ":1|c");

  statsd::counter(too_long.c_str(), 1);
  EXPECT_EQ(logger.messages.back(),
            "E: statsd::statsd_send: failed to format string data for statsd (tag: 'p.', metric: '" +
                too_long + "', val_pref: '', value: 1, type: 'c'");
  expectNothingSentBefore("after.long");
}

TEST_F(StatsdTest, dropsSilentlyWhileNotSetUp)
{
  statsd::counter("before.init", 1);
  ASSERT_TRUE(init());
  statsd::shutdown();
  statsd::counter("after.shutdown", 1);
  statsd::gauge("after.shutdown", 1);

  // A socket and a prefix without a connection send nothing either.
  ASSERT_TRUE(statsd::init_socket(&logger));
  statsd::set_prefix(kShortKeys);
  statsd::counter("not.connected", 1);

  // An empty prefix keeps the client quiet too.
  const char *const no_keys[] = {nullptr};
  ASSERT_TRUE(init(no_keys));
  statsd::counter("no.prefix", 1);

  logger.messages.clear();
  ASSERT_TRUE(init());
  expectNothingSentBefore("marker");
  EXPECT_EQ(countMessages("E: "), 0u);
  for (const std::string &m : logger.messages) EXPECT_EQ(m.rfind("I: ", 0), 0u) << m;
}

TEST_F(StatsdTest, hostMayBeANameOrCarryAPort)
{
  const char *hosts[] = {"127.0.0.1:1", "127.0.0.1:65535", "localhost", "localhost:20010"};
  for (const char *host : hosts)
  {
    ASSERT_TRUE(statsd::init(&logger, kShortKeys, host, receiver.port())) << host;
    expectNothingSentBefore(host);
  }
}

TEST_F(StatsdTest, badAddressFailsInitAndLeavesTheClientQuiet)
{
  std::string long_host(256, 'h');
  std::string cases[] = {"127.0.0.1:99999", "127.0.0.1:12x", "127.0.0.1:", long_host + ":1"};
  for (const std::string &host : cases)
  {
    logger.messages.clear();
    EXPECT_FALSE(statsd::init(&logger, kShortKeys, host.c_str(), receiver.port())) << host;
    EXPECT_EQ(logger.messages.back(),
              "E: statsd::connect: bad statsd address: " + host + ":" + std::to_string(receiver.port()));
    statsd::counter("dropped", 1);
  }
  EXPECT_FALSE(statsd::init(&logger, kShortKeys, "127.0.0.1", 70000));
  EXPECT_EQ(logger.messages.back(), "E: statsd::connect: bad statsd address: 127.0.0.1:70000");
  ASSERT_TRUE(init());
  expectNothingSentBefore("marker");
}

TEST_F(StatsdTest, connectWithoutSocketIsReported)
{
  statsd::init_socket(&logger);
  statsd::shutdown();
  EXPECT_FALSE(statsd::connect("127.0.0.1", receiver.port()));
  EXPECT_EQ(logger.messages.back(), "E: statsd::connect: uninitialized socket");
}

TEST_F(StatsdTest, samePrefixIsLoggedOnce)
{
  ASSERT_TRUE(init(kUpdaterKeys));
  ASSERT_TRUE(init(kUpdaterKeys));
  EXPECT_EQ(countMessages("I: statsd::set_prefix: setting statsd prefix: 'production.pravel.win.'"), 1u);
  ASSERT_TRUE(init(kShortKeys));
  EXPECT_EQ(countMessages("I: statsd::set_prefix: setting statsd prefix: 'p.'"), 1u);
  expectNothingSentBefore("marker");
}

TEST_F(StatsdTest, badArgumentsRaiseAssertionsAndSendNothing)
{
  ASSERT_TRUE(init());
  AssertRecorder asserts;
  statsd::statsd_send(nullptr, "c", "", 1);
  statsd::statsd_send("", "c", "", 1);
  statsd::statsd_send("m", nullptr, "", 1);
  statsd::statsd_send("m", "", "", 1);
  statsd::statsd_send("m", "c", nullptr, 1);
  std::vector<std::string> expected = {"metric && *metric", "metric && *metric", "type && *type",
                                       "type && *type", "val_pref"};
  EXPECT_EQ(AssertRecorder::reports(), expected);
  expectNothingSentBefore("marker");
}

TEST_F(StatsdTest, failedSendIsReported)
{
  // A port that takes no datagram from the client: the kernel answers with "port unreachable", which the
  // next send reports. The port stays held by a socket connected to another peer for the whole test, so
  // no other process can take it (and that socket, connected elsewhere, receives nothing).
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, (sockaddr *)&addr, sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(getsockname(fd, (sockaddr *)&addr, &len), 0);
  sockaddr_in elsewhere = addr;
  elsewhere.sin_port = htons(1);
  ASSERT_EQ(connect(fd, (sockaddr *)&elsewhere, sizeof(elsewhere)), 0);

  ASSERT_TRUE(statsd::init(&logger, kShortKeys, "127.0.0.1", ntohs(addr.sin_port)));
  const std::string expected = "E: statsd::statsd_send: failed to send batch to statsd: Connection refused";
  for (int i = 0; i < 100 && countMessages(expected) == 0; i++) statsd::counter("lost", 1);
  EXPECT_EQ(countMessages(expected), 1u);
  close(fd);
}

// The prefix switch is process-wide and never set again, so this runs in a child process.
TEST(StatsdDeathTest, tooLongPrefixDisablesTheClientForGood)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = []
  {
    UdpReceiver receiver;
    RecordingLogger logger;
    AssertRecorder asserts;
    std::string k255(254, 'k'), k256(255, 'k'); // each key is followed by a dot
    const char *const fits[] = {k255.c_str(), nullptr};
    const char *const too_long[] = {"a", k256.c_str(), nullptr};

    if (!statsd::init(&logger, fits, "127.0.0.1", receiver.port())) exit(10);
    statsd::counter("m", 1);
    if (receiver.receive() != k255 + ".m:1|c") exit(11);
    if (!AssertRecorder::reports().empty()) exit(12);

    statsd::set_prefix(too_long);
    std::string cut = ("a." + k256 + ".").substr(0, 255);
    if (AssertRecorder::reports() !=
        std::vector<std::string>{"false: statsd::set_prefix: too long prefix '" + cut + "'"})
      exit(13);
    statsd::counter("m", 1);
    // A later, shorter prefix does not bring the client back.
    statsd::init(&logger, kShortKeys, "127.0.0.1", receiver.port());
    statsd::counter("m", 1);
    // A datagram sent after the refused ones arrives first when they were really refused.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)receiver.port());
    sendto(fd, "marker", 6, 0, (sockaddr *)&to, sizeof(to));
    close(fd);
    if (receiver.receive() != std::string("marker")) exit(14);
    exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}
