// Session settings: endpoint defaults from the deployment, string, int and list settings with their
// log lines and refusals, the settings that belong to the process-wide HTTP client, and the deployment's
// own authority for its package services.
#include "sessionFixture.h"

#include "support/scopedEnv.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/http/TsHttp.h"
#include "tessor2/session/internal/TsSession.h"

#include <memory>

namespace
{
using P = Tessor2SessionParam;
using R = Tessor2Result;

// The cast checks nothing at run time, so the pointer must be non-null and really point to a
// TsSession. It opens up members such as stringParam() and failbackUrl() that the tests compare.
TsSession &impl(ITessor2Session *s)
{
  return *static_cast<TsSession *>(s);
}

std::string hostPort(const TestHttpServer &server)
{
  return "127.0.0.1:" + std::to_string(server.port());
}
} // namespace

TEST_F(SessionTest, endpointDefaultsComeFromTheDeployment)
{
  TsSession &s = impl(session);
  const std::string authUrl = "https://" + hostPort(auth);
  EXPECT_EQ(s.stringParam(P::LOGIN_URL), authUrl + "/login.php");
  EXPECT_EQ(s.stringParam(P::TOKEN_LOGIN_URL), authUrl + "/login_token.php");
  EXPECT_EQ(s.stringParam(P::SHORT_TOKEN_URL), authUrl + "/user_stoken.php");
  EXPECT_EQ(s.stringParam(P::TSP_VERSION_URL), authUrl + "/tsitem/get_version_tsp.php");
  EXPECT_EQ(s.stringParam(P::TWO_STEP_CODE_URL), authUrl + "/api/auth/requestTwoStep");
  EXPECT_EQ(s.stringParam(P::FAILBACK_IP), hostPort(failback));
  EXPECT_EQ(s.stringParam(P::TENCENT_BUY_GOLD_URL), "");
  EXPECT_EQ(s.failbackUrl("/login.php"), "https://" + hostPort(failback) + "/login.php");
  // The leading slash is optional: "/login.php" keeps its single slash and "tag.php" is given one.
  EXPECT_EQ(s.failbackUrl("tag.php"), "https://" + hostPort(failback) + "/tag.php");
  EXPECT_EQ(session->getState(), 0);
  EXPECT_EQ(session->getExtraState(), 0);
  EXPECT_EQ(session->getTokenExpiry(), 0);
}

TEST_F(SessionTest, stringSettingsStoreLogAndRestoreDefaults)
{
  TsSession &s = impl(session);
  // Read before the cases run, because they override this address and the rows with empty and null
  // text must bring back exactly this value.
  const std::string defaultLogin = s.stringParam(P::LOGIN_URL);
  struct Case
  {
    P id;
    const char *text;
    R result;
    std::string stored;
    std::string logged; // empty: nothing logged
  };
  // The rows share one session, so their order matters. The login URL is overridden a second time
  // before the null row; otherwise the default would already be in place and the stored value
  // would match even if null did nothing.
  const Case cases[] = {
      {P::LOGIN_URL, "https://example.invalid/l", R::OK, "https://example.invalid/l",
       "Overrided login URL: https://example.invalid/l"},
      {P::LOGIN_URL, "", R::OK, defaultLogin, "Overrided login URL: " + defaultLogin},
      {P::LOGIN_URL, "https://example.invalid/l", R::OK, "https://example.invalid/l",
       "Overrided login URL: https://example.invalid/l"},
      {P::LOGIN_URL, nullptr, R::OK, defaultLogin, "Overrided login URL: " + defaultLogin},
      {P::FAILBACK_IP, "192.0.2.7", R::OK, "192.0.2.7", "Overrided failback IP: 192.0.2.7"},
      {P::TSP_DOWNLOAD_URL, "https://p.invalid/t", R::OK, "https://p.invalid/t",
       "Overrided .tsp download URL: https://p.invalid/t"},
      // The Tencent addresses are stored and logged, yet refused.
      {P::TENCENT_BUY_GOLD_URL, "x", R::WRONG_PARAMETER, "x", "Overrided Tencent purchase gold URL: x"},
      {P::TENCENT_PAYMENT_CONF_URL, "", R::WRONG_PARAMETER, "", "Overrided Tencent payment conf URL: "},
      // Ids of other kinds and unknown ids: refused, nothing logged.
      {P::CONNECT_TIMEOUT, "x", R::WRONG_PARAMETER, "", ""},
      {P::CA_BUNDLE, "x", R::WRONG_PARAMETER, "", ""},
      {P::FAILBACK, "x", R::WRONG_PARAMETER, "", ""},
      {P(0), "x", R::WRONG_PARAMETER, "", ""},
      {P(25), "x", R::WRONG_PARAMETER, "", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(int(c.id));
    // Taken just before the call, so that the lines read afterwards are those of this case and not
    // of earlier rows.
    const size_t mark = SessionLog::mark();
    EXPECT_EQ(session->setStringParam(c.id, c.text), c.result);
    const std::vector<std::string> lines = SessionLog::linesSince(mark);
    // An empty logged text marks an id that the string setter does not handle. For those rows the
    // stored column is not compared, since there is no string value to read back.
    if (c.logged.empty())
      EXPECT_TRUE(lines.empty());
    else
    {
      // Comparing the whole vector demands exactly one line with exactly this text; a second line
      // would fail the case.
      EXPECT_EQ(lines, std::vector<std::string>{c.logged});
      EXPECT_EQ(s.stringParam(c.id), c.stored);
    }
  }
}

TEST_F(SessionTest, intSettingsReachTheirTarget)
{
  TsSession &s = impl(session);
  TsHttp &http = TsHttp::instance();
  // The client is process-wide and may carry a value from earlier, so the current timeout is
  // remembered instead of expecting a fixed number.
  const int clientConnect = http.settings().connectTimeout;

  // The SESSION_ ids change the session alone: it goes to 7 and 9 while the client keeps the
  // connect timeout it had.
  EXPECT_EQ(session->setIntParam(P::SESSION_CONNECT_TIMEOUT, 7), R::OK);
  EXPECT_EQ(session->setIntParam(P::SESSION_TOTAL_TIMEOUT, 9), R::OK);
  EXPECT_EQ(s.connectTimeout(), 7);
  EXPECT_EQ(s.totalTimeout(), 9);
  EXPECT_EQ(http.settings().connectTimeout, clientConnect);

  // The ids without SESSION_ write to both places: the session's 7 and 9 are replaced by 5 and 6,
  // and the client takes the same values.
  EXPECT_EQ(session->setIntParam(P::CONNECT_TIMEOUT, 5), R::OK);
  EXPECT_EQ(session->setIntParam(P::TOTAL_TIMEOUT, 6), R::OK);
  EXPECT_EQ(s.connectTimeout(), 5);
  EXPECT_EQ(s.totalTimeout(), 6);
  EXPECT_EQ(http.settings().connectTimeout, 5);
  EXPECT_EQ(http.settings().totalTimeout, 6);

  // The number is reduced to a flag: 2 switches verbose output on, 0 switches it off.
  EXPECT_EQ(session->setIntParam(P::HTTP_VERBOSE, 2), R::OK);
  EXPECT_TRUE(http.settings().verbose);
  EXPECT_EQ(session->setIntParam(P::HTTP_VERBOSE, 0), R::OK);
  EXPECT_FALSE(http.settings().verbose);

  // Checked first, because the switch to 0 proves something only if the failback was enabled
  // before.
  EXPECT_TRUE(s.failbackEnabled());
  EXPECT_EQ(session->setIntParam(P::FAILBACK, 0), R::OK);
  EXPECT_FALSE(s.failbackEnabled());

  // The low-speed rule of the client's transfers; a negative value counts as 0 (the rule off).
  EXPECT_EQ(session->setIntParam(P::LOW_SPEED_LIMIT, 2048), R::OK);
  EXPECT_EQ(session->setIntParam(P::LOW_SPEED_TIME, 5), R::OK);
  EXPECT_EQ(http.settings().lowSpeedLimit, 2048);
  EXPECT_EQ(http.settings().lowSpeedTime, 5);
  EXPECT_EQ(session->setIntParam(P::LOW_SPEED_TIME, -1), R::OK);
  EXPECT_EQ(http.settings().lowSpeedTime, 0);
  // What is set last on the process-wide client is what this test leaves behind: 60 and 1024
  // instead of its own 0 and 2048.
  EXPECT_EQ(session->setIntParam(P::LOW_SPEED_TIME, 60), R::OK);
  EXPECT_EQ(session->setIntParam(P::LOW_SPEED_LIMIT, 1024), R::OK);

  // The int setter refuses the ids of string and list settings as well as the bare numbers 0 and
  // 27.
  for (P id : {P::LOGIN_URL, P::CA_BUNDLE, P::DNS_SERVERS, P::FAILBACK_IP, P(0), P(27)})
    EXPECT_EQ(session->setIntParam(id, 1), R::WRONG_PARAMETER) << int(id);
  // The refused calls all passed 1, so a timeout still at 5 shows that none of them reached it.
  EXPECT_EQ(http.settings().connectTimeout, 5);
}

TEST_F(SessionTest, listSettingsChangeTheHttpClientOrNothing)
{
  TsHttp &http = TsHttp::instance();
  // The client's CA map outlives the test (it is process-wide): a host of this run only.
  static int run = 0;
  const std::string host = "h" + std::to_string(++run) + ".example.invalid";
  const char *hostOnly[] = {host.c_str()};
  const char *hostAndNull[] = {host.c_str(), nullptr};
  const char *emptyHost[] = {"", "/x"};
  const char *windowsPath[] = {host.c_str(), "C:\\certs\\ca.pem", "ignored"};

  // A CA entry is a pair of host and path; a list of one has no path and is refused without adding
  // the host.
  EXPECT_EQ(session->setListParam(P::CA_BUNDLE, hostOnly, 1), R::WRONG_PARAMETER);
  // This holds only for a host no earlier run has set, which is why the name carries the run
  // counter.
  EXPECT_EQ(http.settings().caBundles.count(host), 0u);
  EXPECT_EQ(session->setListParam(P::CA_BUNDLE, emptyHost, 2), R::WRONG_PARAMETER);
  // A null list is refused even though the count claims two entries.
  EXPECT_EQ(session->setListParam(P::CA_BUNDLE, nullptr, 2), R::WRONG_PARAMETER);
  EXPECT_EQ(session->setListParam(P::CA_BUNDLE, windowsPath, 3), R::OK);
  // Backslashes are stored as forward slashes, and the third entry of the list is ignored.
  EXPECT_EQ(http.settings().caBundles.at(host), "C:/certs/ca.pem");
  // A null path, unlike a missing one, is accepted and empties the host's bundle. The key stays in
  // the map, or at() would throw.
  EXPECT_EQ(session->setListParam(P::CA_BUNDLE, hostAndNull, 2), R::OK);
  EXPECT_EQ(http.settings().caBundles.at(host), "");

  const char *servers[] = {"127.0.0.2", "127.0.0.1:53", "127.0.0.2"};
  const char *withEmpty[] = {"127.0.0.3", ""};
  EXPECT_EQ(session->setListParam(P::DNS_SERVERS, servers, 3), R::OK);
  EXPECT_EQ(http.settings().dnsServers, (std::set<std::string>{"127.0.0.1:53", "127.0.0.2"}));
  EXPECT_EQ(session->setListParam(P::DNS_SERVERS, withEmpty, 2), R::WRONG_PARAMETER);
  EXPECT_EQ(http.settings().dnsServers, (std::set<std::string>{"127.0.0.1:53", "127.0.0.2"}));
  // A count of 0 is a valid request that clears the servers, whatever the pointer holds.
  EXPECT_EQ(session->setListParam(P::DNS_SERVERS, servers, 0), R::OK);
  EXPECT_TRUE(http.settings().dnsServers.empty());

  EXPECT_EQ(session->setListParam(P::LOGIN_URL, servers, 1), R::WRONG_PARAMETER);
  EXPECT_EQ(session->setListParam(P::CONNECT_TIMEOUT, servers, 1), R::WRONG_PARAMETER);
}

TEST_F(SessionTest, clientTextOfTheCreatorReachesTheHttpClient)
{
  TsHttp &http = TsHttp::instance();
  ITessor2Session *other = tsCreateSession("agent 1.2");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(http.settings().clientText, "agent 1.2");
  other->release();

  // Null and empty texts leave it as it was.
  for (const char *client : {static_cast<const char *>(nullptr), ""})
  {
    other = tsCreateSession(client);
    ASSERT_NE(other, nullptr);
    // The text outlives the session that set it, which has already been released here.
    EXPECT_EQ(http.settings().clientText, "agent 1.2");
    other->release();
  }
}

TEST(SessionDeploymentCaTest, aDeploymentsOwnAuthorityVerifiesItsPackageServicesInEverySession)
{
  // A package master whose certificate a private authority signed: every session a program makes (the
  // tray agent's as well as the game updater's) verifies it against the bundle the deployment names, and
  // without one the system's authorities refuse it.
  const TestCa &ca = TestCa::shared();
  // Without a working authority and server, every case would fail for a reason unrelated to the
  // bundle, so the test stops here.
  ASSERT_TRUE(ca.ok());
  TestHttpServer master(ca);
  ASSERT_TRUE(master.ok());
  master.reply("/tsitem/get_version.php", {.body = "1.2.3"});
  TsHttp &http = TsHttp::instance();
  const std::string masterHost = "127.0.0.1:" + std::to_string(master.port());
  ScopedEnv masterEnv("VORNAK_PACKAGE_MASTER_HOST", masterHost.c_str());
  // The deployment names this host with a port, while the client's CA map is keyed by the host
  // alone: "cdn.example.invalid".
  ScopedEnv cdnEnv("VORNAK_CDN_CONFIG_HOST", "cdn.example.invalid:8443");
  struct Case
  {
    const char *bundle; // VORNAK_PACKAGE_CA_BUNDLE; null: unset
    R result;
  };
  // The case with the bundle runs first. The second is refused only if nothing of the first
  // remains in the client, so each round starts by emptying both hosts' entries.
  const Case cases[] = {{ca.caFile().c_str(), R::OK}, {nullptr, R::SSL_CACERT}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.bundle ? "with the bundle" : "without a bundle");
    // The client is process-wide: no CA of an earlier session or test for these hosts.
    http.setCaBundle("127.0.0.1", "");
    http.setCaBundle("cdn.example.invalid", "");
    ScopedEnv bundleEnv("VORNAK_PACKAGE_CA_BUNDLE", c.bundle);
    // The order counts: the variable is set, the deployment reloaded, and only then the session
    // created, so that it starts from this case's bundle.
    tsDeploymentReload();
    ITessor2Session *session = tsCreateSession(nullptr);
    ASSERT_NE(session, nullptr);
    ITessor2String *version = nullptr;
    EXPECT_EQ(session->getItemProc()->getVersion("game", "", &version), c.result);
    // The text "<null>" stands for a null string, so the refused case also checks that no version
    // object was handed out.
    EXPECT_EQ(takeText(version), c.result == R::OK ? "1.2.3" : "<null>");
    // Indexing reads a missing entry as an empty string, so the case without a bundle passes
    // whether the host is absent or has an empty path.
    EXPECT_EQ(http.settings().caBundles["cdn.example.invalid"], c.bundle ? c.bundle : "");
    session->release();
  }
  http.setCaBundle("127.0.0.1", "");
  http.setCaBundle("cdn.example.invalid", "");
  tsDeploymentReload();
}
