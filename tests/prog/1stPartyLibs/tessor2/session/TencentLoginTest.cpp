// Login through the Tencent client: the session asks the client's proxy library (a test stand-in
// here) for the user's signs and the login server, and logs in there.
#include "sessionFixture.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/session/internal/TsSession.h"
#include "tessor2/session/internal/tsTencentProxy.h"

#include "fakeTenProxy/fakeTenProxy.h"
#include "support/net/TestTempDir.h"
#include "testPaths.h"

#include <gtest/gtest-spi.h>

#include <cstdlib>
#include <dlfcn.h>
#include <functional>

namespace
{
using R = Tessor2Result;
using P = Tessor2SessionParam;

void putU32(std::vector<uint8_t> &record, size_t at, uint32_t value)
{
  for (int i = 0; i < 4; ++i) record[at + i] = uint8_t(value >> (8 * i));
}

// A login-information record as the client fills it.
struct Login
{
  uint32_t userId = 4000000000u;
  std::string sign = std::string("q\0s\xffign", 7);
  uint32_t servers = 1;
  std::u16string host = u"127.0.0.1";
  uint32_t port = 443;
  std::string appData = "zone=7";
  uint32_t appDataLength = uint32_t(-1); // -1: the text's length

  std::vector<uint8_t> bytes() const
  {
    std::vector<uint8_t> r(TS_TENPROXY_RECORD_SIZE, 0);
    putU32(r, TS_TENPROXY_AT_USER_ID, userId);
    r[TS_TENPROXY_AT_SIGN_LENGTH] = uint8_t(sign.size());
    std::copy(sign.begin(), sign.end(), r.begin() + TS_TENPROXY_AT_SIGN);
    putU32(r, TS_TENPROXY_AT_SERVER_COUNT, servers);
    for (size_t i = 0; i < host.size() && i < TS_TENPROXY_HOST_BYTES / 2; ++i)
    {
      r[TS_TENPROXY_AT_HOST + 2 * i] = uint8_t(host[i]);
      r[TS_TENPROXY_AT_HOST + 2 * i + 1] = uint8_t(host[i] >> 8);
    }
    putU32(r, TS_TENPROXY_AT_PORT, port);
    putU32(r, TS_TENPROXY_AT_APP_DATA_LENGTH,
           appDataLength == uint32_t(-1) ? uint32_t(appData.size()) : appDataLength);
    std::copy(appData.begin(), appData.end(), r.begin() + TS_TENPROXY_AT_APP_DATA);
    return r;
  }
};

const char *const kProxyCalls = "invoke:1382,init,info,sign:7/512,end7,end6,end5";

class TencentLoginTest : public SessionTest
{
protected:
  void SetUp() override
  {
    useLibrary(kFakeTenproxyPath);
    SessionTest::SetUp();
    lib_ = dlopen(kFakeTenproxyPath, RTLD_NOW);
    ASSERT_NE(lib_, nullptr) << dlerror();
    configure_ = reinterpret_cast<FakeTenProxyConfigureFn>(dlsym(lib_, "fakeTenProxyConfigure"));
    calls_ = reinterpret_cast<FakeTenProxyCallsFn>(dlsym(lib_, "fakeTenProxyCalls"));
    ASSERT_TRUE(configure_ && calls_);
    ASSERT_TRUE(server.ok());
  }
  void TearDown() override
  {
    SessionTest::TearDown();
    unsetenv("VORNAK_TENCENT_PROXY_LIBRARY");
    tsDeploymentReload();
    if (lib_) dlclose(lib_);
  }

  static void useLibrary(const std::string &path)
  {
    setenv("VORNAK_TENCENT_PROXY_LIBRARY", path.c_str(), 1);
    tsDeploymentReload();
  }

  void configure(const FakeTenProxyConfig &c) { configure_(&c); }
  std::string calls()
  {
    std::string out;
    calls_(&out);
    return out;
  }
  // A record whose login server is the double `server`.
  Login atServer()
  {
    Login l;
    l.port = uint32_t(server.port());
    return l;
  }
  std::string serverBase() const { return "https://127.0.0.1:" + std::to_string(server.port()); }
  void loginsWithoutTheLibraryAndThenWithIt();

  TestHttpServer server{ca}; // the client's login server
  void *lib_ = nullptr;
  FakeTenProxyConfigureFn configure_ = nullptr;
  FakeTenProxyCallsFn calls_ = nullptr;
};

// The synchronous result of a Tencent login, and that the asynchronous form reports the same code
// exactly once through its callback.
void expectReportedOnce(ITessor2Session *session, R code)
{
  EXPECT_EQ(session->tencentLogin(), code);
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(session->tencentLoginAsync(&call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  ASSERT_EQ(cb.completions().size(), 1u);
  EXPECT_EQ(cb.completions()[0].result, code);
  EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::TencentLogin);
  EXPECT_EQ(cb.completions()[0].thread, std::this_thread::get_id());
}

// Runs the checks of body in a death test's child, where GoogleTest reports no failure, only how the
// child ends: each failure goes to standard error, which the death test shows when the child ends
// otherwise than expected. The child's exit code: 0 when every check held, else 1.
int checksInChild(const std::function<void()> &body)
{
  testing::TestPartResultArray failures;
  {
    testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    body();
  }
  for (int i = 0; i < failures.size(); ++i)
  {
    const testing::TestPartResult &f = failures.GetTestPartResult(i);
    fprintf(stderr, "%s:%d: %s\n", f.file_name() ? f.file_name() : "?", f.line_number(), f.message());
  }
  return failures.size() == 0 ? 0 : 1;
}
} // namespace

// A login without the library fails and tries it again next time; the login after the library has
// appeared succeeds.
void TencentLoginTest::loginsWithoutTheLibraryAndThenWithIt()
{
  TestTempDir dir;
  const std::string missing = dir.file("libTenProxy.so");
  useLibrary(missing);
  const size_t mark = SessionLog::mark();
  const std::string login = static_cast<TsSession *>(session)->stringParam(P::LOGIN_URL);
  expectReportedOnce(session, R::TENCENT_CLIENT_DLL_LOST);
  EXPECT_EQ(SessionLog::count("Couldn't load library " + missing, mark), 2u);
  EXPECT_EQ(static_cast<TsSession *>(session)->stringParam(P::LOGIN_URL), login);

  useLibrary(kFakeTenproxyPath);
  FakeTenProxyConfig c;
  c.record = atServer().bytes();
  configure(c);
  const std::string token = SessionLog::secret("token");
  server.reply("/login.php", {.body = loginAnswer(token)});
  EXPECT_EQ(session->tencentLogin(), R::OK);
  EXPECT_EQ(takeText(session->getToken()), token);
}

// In a process of its own (a death test's, which starts the test program anew): the library that a
// login has loaded stays loaded for the rest of the process, so after an earlier test's login there
// would be nothing missing to try.
TEST_F(TencentLoginTest, missingLibraryIsTriedAgainByTheNextLogin)
{
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child ends as the program would after the test: the fixture torn down, then exit() with its
  // static destructors, which join the request threads (ThreadSanitizer reports a thread nobody
  // joined).
  EXPECT_EXIT(exit(checksInChild(
                  [this]
                  {
                    loginsWithoutTheLibraryAndThenWithIt();
                    TearDown();
                  })),
              testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(TencentLoginTest, loginSendsTheSignsToTheClientsServerAndMovesTheLoginAddressesThere)
{
  const std::string token = SessionLog::secret("token");
  server.reply("/login.php", {.body = loginAnswer(token, "psnrestricted")});
  FakeTenProxyConfig c;
  c.record = atServer().bytes();
  c.cafeSign = {'n', 0, 'c', 'x'};
  c.cafeLength = 3;
  configure(c);
  const size_t mark = SessionLog::mark();
  ASSERT_EQ(session->tencentLogin(), R::OK);
  EXPECT_EQ(calls(), kProxyCalls);
  EXPECT_EQ(takeText(session->getToken()), token);
  ASSERT_EQ(server.requests("/login.php").size(), 1u);
  const TestHttpRequest sent = server.requests("/login.php")[0];
  // Plain parts, in name order.
  EXPECT_EQ(plainParts(sent), (PlainParts{{"qq_id", "4000000000"},
                                          {"qq_nc_sign", std::string("n\0c", 3)},
                                          {"qq_sign", std::string("q\0s\xffign", 7)}}));
  for (const char *line : {"QQ user ID: 4000000000", "QQ sign length: 7", "QQ Cyber Cafe sign length: 3",
                           "Tencent AppData: 'zone=7'"})
    EXPECT_EQ(SessionLog::count(line, mark), 1u) << line;
  EXPECT_EQ(takeText(session->getTencentAppData()), "zone=7");

  // The token login, its renewal and the Tencent payments now go to the client's server.
  TsSession &s = *static_cast<TsSession *>(session);
  EXPECT_EQ(s.stringParam(P::LOGIN_URL), serverBase() + "/login.php");
  EXPECT_EQ(s.stringParam(P::TOKEN_LOGIN_URL), serverBase() + "/login_token.php");
  EXPECT_EQ(s.stringParam(P::TENCENT_BUY_GOLD_URL), serverBase() + "/purchase_gold.php");
  EXPECT_EQ(s.stringParam(P::TENCENT_PAYMENT_CONF_URL), serverBase() + "/payment_conf.php");
  server.reply("/login_token.php", {.body = R"({"status":"OK","token":")" + token + R"("})"});
  EXPECT_EQ(session->renewToken(), R::OK);
  EXPECT_EQ(server.requests("/login_token.php").size(), 1u);

  // A refused login changes nothing and is not retried elsewhere.
  server.reply("/login.php", {.status = 500});
  EXPECT_EQ(session->tencentLogin(), R::FAIL);
  EXPECT_TRUE(failback.requests().empty());
}

TEST_F(TencentLoginTest, missingCafeSignAndAppDataAreNoFailure)
{
  server.reply("/login.php", {.body = loginAnswer(SessionLog::secret("token"))});
  Login l = atServer();
  l.appData.clear();
  FakeTenProxyConfig c;
  c.record = l.bytes();
  c.signResult = 0;
  configure(c);
  static_cast<TsSession *>(session)->setTencentAppData("old");
  const size_t mark = SessionLog::mark();
  ASSERT_EQ(session->tencentLogin(), R::OK);
  EXPECT_EQ(SessionLog::count("Couldn't get Cyber Cafe sign", mark), 1u);
  EXPECT_EQ(SessionLog::count("QQ Cyber Cafe sign length: 0", mark), 1u);
  EXPECT_EQ(SessionLog::count("Tencent AppData: none", mark), 1u);
  EXPECT_EQ(takeText(session->getTencentAppData()), "");
  const TestHttpRequest sent = server.requests("/login.php").at(0);
  EXPECT_EQ(sent.parts.size(), 2u);
  EXPECT_EQ(sent.parts.count("qq_nc_sign"), 0u);

  // A sign length beyond the buffer is no sign either.
  c.signResult = 1;
  c.cafeLength = TS_TENPROXY_CAFE_SIGN_SIZE + 1;
  configure(c);
  ASSERT_EQ(session->tencentLogin(), R::OK);
  EXPECT_EQ(server.requests("/login.php").at(1).parts.count("qq_nc_sign"), 0u);
}

TEST_F(TencentLoginTest, loginServerPortAppearsUnless443)
{
  for (const auto &[port, base] :
       {std::pair<uint32_t, std::string>{443, "https://127.0.0.1"}, {8443, "https://127.0.0.1:8443"}})
  {
    SCOPED_TRACE(port);
    Login l;
    l.port = port;
    FakeTenProxyConfig c;
    c.record = l.bytes();
    configure(c);
    // Nothing listens there: the login fails, the addresses stay moved.
    EXPECT_NE(session->tencentLogin(), R::OK);
    TsSession &s = *static_cast<TsSession *>(session);
    EXPECT_EQ(s.stringParam(P::LOGIN_URL), base + "/login.php");
    EXPECT_EQ(s.stringParam(P::TOKEN_LOGIN_URL), base + "/login_token.php");
    EXPECT_EQ(s.stringParam(P::TENCENT_BUY_GOLD_URL), base + "/purchase_gold.php");
    EXPECT_EQ(s.stringParam(P::TENCENT_PAYMENT_CONF_URL), base + "/payment_conf.php");
  }
}

// Every failure before the request: one report with its code, one log line, no request, and the
// session's addresses and AppData untouched; a proxy object that was handed out is always ended.
TEST_F(TencentLoginTest, failuresBeforeTheRequestReportOnceAndChangeNothing)
{
  struct Case
  {
    const char *name;
    std::function<void(FakeTenProxyConfig &, Login &)> setUp;
    R result;
    std::string line;
    std::string calls; // the proxy calls of one login
  };
  const std::string ended = ",end7,end6,end5";
  const Case cases[] = {
      {"no proxy", [](FakeTenProxyConfig &c, Login &) { c.proxy = FakeTenProxyConfig::NONE; }, R::FAIL,
       "Couldn't get Tencent proxy instance", "invoke:1382"},
      {"all-ones proxy", [](FakeTenProxyConfig &c, Login &) { c.proxy = FakeTenProxyConfig::ALL_ONES; },
       R::FAIL, "Couldn't get Tencent proxy instance", "invoke:1382"},
      {"client not running", [](FakeTenProxyConfig &c, Login &) { c.initResult = 0; },
       R::TENCENT_CLIENT_NOT_RUNNING, "Couldn't init Tencent proxy", "invoke:1382,init" + ended},
      {"no login info", [](FakeTenProxyConfig &c, Login &) { c.loginInfoResult = 0; }, R::FAIL,
       "Couldn't get QQ login info", "invoke:1382,init,info" + ended},
      {"empty server list", [](FakeTenProxyConfig &, Login &l) { l.servers = 0; }, R::FAIL,
       "Tencent server list is empty", kProxyCalls},
      {"host with user information",
       [](FakeTenProxyConfig &, Login &l) { l.host = u"evil.invalid@127.0.0.1"; }, R::FAIL,
       "Tencent login server name is not a host name", kProxyCalls},
      {"host with a path", [](FakeTenProxyConfig &, Login &l) { l.host = u"127.0.0.1/x?"; }, R::FAIL,
       "Tencent login server name is not a host name", kProxyCalls},
      {"host with a port", [](FakeTenProxyConfig &, Login &l) { l.host = u"127.0.0.1:1"; }, R::FAIL,
       "Tencent login server name is not a host name", kProxyCalls},
      {"empty host", [](FakeTenProxyConfig &, Login &l) { l.host.clear(); }, R::FAIL,
       "Tencent login server name is not a host name", kProxyCalls},
      {"unterminated host", [](FakeTenProxyConfig &, Login &l) { l.host = std::u16string(200, u'a'); },
       R::FAIL, "Tencent login server name is not a host name", kProxyCalls},
      {"port 0", [](FakeTenProxyConfig &, Login &l) { l.port = 0; }, R::FAIL,
       "Tencent login server port 0 is not a port", kProxyCalls},
      {"port 65536", [](FakeTenProxyConfig &, Login &l) { l.port = 65536; }, R::FAIL,
       "Tencent login server port 65536 is not a port", kProxyCalls},
      {"AppData beyond the record", [](FakeTenProxyConfig &, Login &l) { l.appDataLength = 67313; }, R::FAIL,
       "Tencent AppData length 67313 is beyond the login information", kProxyCalls},
  };
  TsSession &s = *static_cast<TsSession *>(session);
  s.setTencentAppData("kept");
  const std::string login = s.stringParam(P::LOGIN_URL);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    FakeTenProxyConfig config;
    Login l = atServer();
    c.setUp(config, l);
    config.record = l.bytes();
    configure(config);
    const size_t mark = SessionLog::mark();
    expectReportedOnce(session, c.result);
    EXPECT_EQ(SessionLog::count(c.line, mark), 2u);
    EXPECT_EQ(calls(), c.calls + "," + c.calls);
    EXPECT_EQ(s.stringParam(P::LOGIN_URL), login);
    EXPECT_EQ(s.loginState().tencentAppData, "kept");
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(requestCount(), 0u);
}
