// Address pinning through a local resolver (dnsmasq on a high loopback port) that alone knows the
// test names.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestDnsServer.h"
#include "support/net/TestSilentDnsServer.h"
#include "support/net/TestTempDir.h"
#include "support/tsLogCapture.h"
#include "tessor2/http/TsHttp.h"
#include "tessor2/http/tsCares.h"

namespace
{

std::vector<std::string> entries(curl_slist *list)
{
  std::vector<std::string> out;
  for (curl_slist *p = list; p; p = p->next) out.push_back(p->data);
  curl_slist_free_all(list);
  return out;
}

class DnsPinningTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(dns.ok()) << dns.log(); }

  TestDnsServer dns{{{"10.11.12.13", "one.pin.test"},
                     {"10.0.0.1", "two.pin.test"},
                     {"10.0.0.2", "two.pin.test"},
                     {"127.0.0.1", "loop.pin.test"}}};
};

} // namespace

TEST_F(DnsPinningTest, resolvesNamesOnlyTheConfiguredServerKnows)
{
  using V = std::vector<std::string>;
  struct Case
  {
    std::string url;
    V expected;
  } cases[] = {
      {"https://one.pin.test/x", {"one.pin.test:443:10.11.12.13"}},
      {"http://one.pin.test/x", {"one.pin.test:80:10.11.12.13"}},
      {"one.pin.test/no-scheme", {"one.pin.test:443:10.11.12.13"}},
      // An explicit port is not part of the entry: the pin is for the scheme's port.
      {"https://one.pin.test:8443/x", {"one.pin.test:443:10.11.12.13"}},
      {"unknownscheme://one.pin.test/x", {"one.pin.test:443:10.11.12.13"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(entries(tsCaresResolveHosts({c.url}, {dns.address()})), c.expected) << c.url;

  V two = entries(tsCaresResolveHosts({"https://two.pin.test/"}, {dns.address()}));
  std::sort(two.begin(), two.end());
  EXPECT_EQ(two, (V{"two.pin.test:443:10.0.0.1", "two.pin.test:443:10.0.0.2"}));

  V both = entries(tsCaresResolveHosts({"https://one.pin.test/", "http://two.pin.test/"}, {dns.address()}));
  EXPECT_EQ(both.size(), 3u);
}

TEST_F(DnsPinningTest, nothingToPinWithoutServersOrWhenTheLookupFails)
{
  EXPECT_EQ(tsCaresResolveHosts({"https://one.pin.test/"}, {}), nullptr);
  EXPECT_EQ(tsCaresResolveHosts({}, {dns.address()}), nullptr);

  TsLogCapture log;
  EXPECT_EQ(tsCaresResolveHosts({"https://missing.pin.test/"}, {dns.address()}), nullptr);
  auto lines = log.calls();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("https://missing.pin.test/: ", 0), 0u) << lines[0];
}

TEST(DnsPinningSilentServerTest, aLookupNobodyAnswersEndsAtItsTimeLimitOrWhenStopped)
{
  TestSilentDnsServer dns;
  ASSERT_TRUE(dns.ok());
  TsLogCapture log;
  EXPECT_EQ(tsCaresResolveHosts({"https://late.pin.test/"}, {dns.address()}, 300), nullptr);
  EXPECT_EQ(log.calls(),
            std::vector<std::string>{"https://late.pin.test/: Timeout while contacting DNS servers"});

  log.clear();
  int asked = 0;
  EXPECT_EQ(
      tsCaresResolveHosts({"https://stop.pin.test/"}, {dns.address()}, 60000, [&] { return ++asked > 3; }),
      nullptr);
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(log.calls(), std::vector<std::string>{"https://stop.pin.test/: DNS query cancelled"});
}

TEST_F(DnsPinningTest, clientConnectsToThePinnedAddress)
{
  // The pin is for the scheme's port (80 here), where nothing of ours listens: the name must still
  // resolve through the pin, so the transfer fails connecting (7), not resolving (6).
  TsHttp client;
  client.setDnsServers({dns.address()});
  RecordingHttpCallback cb;
  client.getUrl("http://loop.pin.test/x", &cb);
  ASSERT_TRUE(cb.waitFinished(20000));
  EXPECT_EQ(cb.errors(), std::vector<int>{7});
}

namespace
{

// Runs the lookup in a child process that sees `hostsText` as /etc/hosts (a private mount
// namespace with a file bound over it), so the test never touches the system's file. The entries
// found come back through `found`; false when the child could not set that up (not root, no
// mount namespaces).
bool resolveWithHostsFile(const std::string &hostsText, const std::string &url, const std::string &server,
                          std::vector<std::string> &found)
{
  TestTempDir dir;
  const std::string hostsFile = dir.file("hosts");
  std::ofstream(hostsFile) << hostsText;
  int out[2];
  if (pipe(out) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0)
  {
    close(out[0]);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
      _exit(3);
    std::string text;
    for (const std::string &e : entries(tsCaresResolveHosts({url}, {server}))) text += e + "\n";
    const bool written = write(out[1], text.data(), text.size()) == ssize_t(text.size());
    _exit(written ? 0 : 4);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  found.clear();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) found.push_back(line);
  return true;
}

} // namespace

TEST(DnsPinningHostsTest, namesAreAskedOfTheServersNotTheHostsFile)
{
  // The hosts file and the server give the name different addresses; only the server's is pinned.
  TestDnsServer dns{{{"10.20.30.40", "both.pin.test"}}};
  ASSERT_TRUE(dns.ok()) << dns.log();
  std::vector<std::string> found;
  if (!resolveWithHostsFile("127.0.0.9 both.pin.test\n", "https://both.pin.test/", dns.address(), found))
    GTEST_SKIP() << "no private mount namespace here (needs root)";
  EXPECT_EQ(found, std::vector<std::string>{"both.pin.test:443:10.20.30.40"}) << dns.log();
}

TEST(DnsPinningLongAnswerTest, anAnswerTooLongForUdpIsReadOverTcpAndTheLookupEnds)
{
  // 120 addresses do not fit one datagram: the server truncates, the lookup repeats over TCP,
  // whose connection stays open after the answer.
  std::vector<std::pair<std::string, std::string>> hosts;
  for (int i = 1; i <= 120; ++i) hosts.emplace_back("10.7.0." + std::to_string(i), "many.pin.test");
  TestDnsServer dns(hosts);
  ASSERT_TRUE(dns.ok()) << dns.log();
  EXPECT_EQ(entries(tsCaresResolveHosts({"https://many.pin.test/"}, {dns.address()})).size(), 120u);
}
