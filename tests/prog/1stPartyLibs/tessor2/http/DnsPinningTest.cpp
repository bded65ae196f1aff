// Address pinning through a local resolver (dnsmasq on a high loopback port) that alone knows the
// test names.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestDnsServer.h"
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
