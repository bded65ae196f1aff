// Requests made with the session's token: its renewal, short tokens and the login by one, and the
// logged-in browser address, whose short token goes only to the deployment's trusted web hosts.
#include "sessionFixture.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/session/internal/TsSession.h"

#include <cstdlib>
#include <ctime>

namespace
{
using R = Tessor2Result;
} // namespace

TEST_F(SessionTest, tokenRenewalReplacesTokenAndExpiryOnly)
{
  const std::string old = SessionLog::secret("old");
  const std::string renewed = SessionLog::secret("renewed");
  auth.reply("/login_token.php", {.body = loginAnswer(old, "t1,t2", 60, "Hero", "99")});
  ASSERT_EQ(session->tokenLogin(old.c_str()), R::OK);
  TsSession &s = *static_cast<TsSession *>(session);
  const TsSession::LoginState loggedIn = s.loginState();

  auth.reply("/login_token.php",
             {.body = R"({"status":"OK","token":")" + renewed + R"(","token_exp":7200,"nick":"X"})"});
  const int64_t before = std::time(nullptr);
  ASSERT_EQ(session->renewToken(), R::OK);
  const int64_t after = std::time(nullptr);
  const TestHttpRequest sent = auth.requests("/login_token.php").back();
  EXPECT_EQ(sent.param("token"), old);
  EXPECT_EQ(sent.params.size(), 1u);
  TsSession::LoginState state = s.loginState();
  EXPECT_EQ(state.token, renewed);
  EXPECT_GE(state.tokenExpiry, before + 7200);
  EXPECT_LE(state.tokenExpiry, after + 7200);
  // Everything else is as the login left it, even where the answer holds other values.
  EXPECT_EQ(state.login, loggedIn.login);
  EXPECT_EQ(state.nick, "Hero");
  EXPECT_EQ(state.userId, "99");
  EXPECT_EQ(state.tags, "t1,t2");
  EXPECT_EQ(state.lang, loggedIn.lang);
  EXPECT_EQ(state.state, TESSOR2_STATE_LOGGED_IN);

  // A refused renewal keeps the token; the null record form waits for the answer.
  auth.reply("/login_token.php", {.body = R"({"status":"EXPIRED","token":"x"})"});
  EXPECT_EQ(session->renewTokenAsync(nullptr), R::EXPIRED);
  EXPECT_EQ(s.loginState().token, renewed);

  // A failed transfer is retried at the failback address with the current token.
  auth.reply("/login_token.php", {.status = 503});
  failback.reply("/login_token.php", {.body = R"({"status":"OK","token":")" + old + R"("})"});
  EXPECT_EQ(session->renewToken(), R::OK);
  ASSERT_EQ(failback.requests("/login_token.php").size(), 1u);
  EXPECT_EQ(failback.requests("/login_token.php")[0].param("token"), renewed);
  EXPECT_EQ(s.loginState().token, old);

  // "OK" without a token leaves the session with an empty one, expiring now.
  auth.reply("/login_token.php", {.body = R"({"status":"OK"})"});
  EXPECT_EQ(session->renewToken(), R::OK);
  state = s.loginState();
  EXPECT_EQ(state.token, "");
  EXPECT_LE(state.tokenExpiry, std::time(nullptr));
  EXPECT_EQ(state.nick, "Hero");
}

TEST_F(SessionTest, shortTokenRequest)
{
  logInLocally();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  const std::string stoken = SessionLog::secret("stoken");
  struct Case
  {
    TestHttpReply reply;
    R result;
  };
  const Case cases[] = {
      {{.body = R"({"status":"OK","stoken":")" + stoken + R"("})"}, R::OK},
      {{.body = R"({"status":"OK"})"}, R::FAIL},
      {{.body = R"({"status":"OK","stoken":""})"}, R::FAIL},
      {{.body = R"({"status":"EXPIRED","stoken":")" + stoken + R"("})"}, R::EXPIRED},
      {{.status = 500}, R::FAIL},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.reply.body + " / " + std::to_string(c.reply.status));
    auth.reply("/user_stoken.php", c.reply);
    ITessor2String *out = nullptr;
    EXPECT_EQ(session->requestStoken(&out), c.result);
    if (c.result == R::OK)
      EXPECT_EQ(takeText(out), stoken);
    else
      EXPECT_EQ(out, nullptr);
    const TestHttpRequest sent = auth.requests("/user_stoken.php").back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.param("token"), token);
  }
  // The short token is handed out, not kept.
  EXPECT_EQ(static_cast<TsSession *>(session)->loginState().token, token);
  EXPECT_TRUE(failback.requests().empty());
}

TEST_F(SessionTest, shortTokenLogin)
{
  const std::string stoken = SessionLog::secret("stoken");
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_stoken.php", {.body = loginAnswer(token)});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(session->stokenLoginAsync(stoken.c_str(), &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::OK);
  // Same type as the short-token request; the action tells them apart.
  EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::StokenLogin);
  EXPECT_EQ(cb.completions()[0].action, call.action);
  const TestHttpRequest sent = auth.requests("/login_stoken.php").back();
  EXPECT_EQ(sent.param("stoken"), stoken);
  EXPECT_EQ(sent.params.size(), 1u);
  EXPECT_EQ(takeText(session->getToken()), token);

  // A failed transfer is sent once more, short token and all, to the failback address.
  auth.reply("/login_stoken.php", {.status = 500});
  failback.reply("/login_stoken.php", {.body = R"({"status":"LOGINERROR"})"});
  EXPECT_EQ(session->stokenLogin(stoken.c_str()), R::WRONG_LOGIN);
  ASSERT_EQ(failback.requests().size(), 1u);
  EXPECT_EQ(failback.requests()[0].path, "/login_stoken.php");
  EXPECT_EQ(failback.requests()[0].param("stoken"), stoken);
}

// The logged-in address: the short token and the target, form-encoded, on the right host.
TEST_F(SessionTest, loggedUrlEncodingIsExact)
{
  logInLocally();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  const std::string stoken = SessionLog::secret("stoken");
  auth.reply("/user_stoken.php", {.body = R"({"status":"OK","stoken":")" + stoken + R"("})"});
  // The web site (the double) is "127.0.0.1:<port>": a replaced host keeps the site's port.
  const std::string site = "https://127.0.0.1:" + std::to_string(auth.port());
  const std::string path = "/tessor/token_login.php?stoken=" + encodedSecret(stoken) + "&ret=";
  struct Case
  {
    const char *target;
    const char *base; // null: none
    std::string expected;
  };
  const Case cases[] = {
      // An absolute target gives its host; the scheme stays https.
      {"http://127.0.0.1/a_b/c.php?q=x y&z=-~", nullptr,
       site + path + "http%3a%2f%2f127.0.0.1%2fa%5fb%2fc.php%3fq%3dx+y%26z%3d%2d%7e"},
      // A target without a scheme keeps the web site's host.
      {"/shop/item?id=5", "", site + path + "%2fshop%2fitem%3fid%3d5"},
      // A base replaces the host whatever the target.
      {"https://shop.example.invalid/x", "127.0.0.1", site + path + "https%3a%2f%2fshop.example.invalid%2fx"},
      // UTF-8 bytes are encoded one by one.
      {"\xc3\xa9t\xc3\xa9", nullptr, site + path + "%c3%a9t%c3%a9"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.target);
    ITessor2String *out = nullptr;
    ASSERT_EQ(session->getLoggedUrl(c.target, &out, c.base), R::OK);
    EXPECT_EQ(takeText(out), c.expected);
    const TestHttpRequest sent = auth.requests("/user_stoken.php").back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.param("token"), token);
  }
  EXPECT_EQ(auth.requests("/user_stoken.php").size(), std::size(cases));

  // No short token: FAIL, no address.
  auth.reply("/user_stoken.php", {.body = R"({"status":"OK"})"});
  ITessor2String *out = nullptr;
  EXPECT_EQ(session->getLoggedUrl("/x", &out, nullptr), R::FAIL);
  EXPECT_EQ(out, nullptr);
}

// Hosts outside the deployment's trusted web hosts get the target as it is, and no short token is
// even made for them.
TEST_F(SessionTest, loggedUrlCarriesTheShortTokenOnlyToTrustedHosts)
{
  logInLocally();
  const std::string stoken = SessionLog::secret("stoken");
  auth.reply("/user_stoken.php", {.body = R"({"status":"OK","stoken":")" + stoken + R"("})"});
  struct Case
  {
    const char *target;
    const char *base;
  };
  const Case cases[] = {
      {"https://evil.example.invalid/page", nullptr},
      {"https://127.0.0.1.evil.example.invalid/page", ""},
      {"/page", "evil.example.invalid"},
      // Texts a browser would read as another host, or as user information before one.
      {"/page", "127.0.0.1:1@evil.example.invalid"},
      {"/page", "127.0.0.1@evil.example.invalid"},
      {"/page", "127.0.0.1\\@evil.example.invalid"},
      {"/page", "127.0.0.1#@evil.example.invalid"},
      {"/page", "127.0.0.1?@evil.example.invalid"},
      {"/page", "127.0.0.1%40evil.example.invalid"},
      {"javascript:alert(1)", nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.target) + " base " + (c.base ? c.base : "null"));
    ITessor2String *out = nullptr;
    ASSERT_EQ(session->getLoggedUrl(c.target, &out, c.base), R::OK);
    EXPECT_EQ(takeText(out), c.target);
  }
  EXPECT_TRUE(auth.requests("/user_stoken.php").empty());

  // The asynchronous form answers at once, on the calling thread.
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(session->getLoggedUrlAsync("https://evil.example.invalid/", &call, nullptr), R::OK);
  ASSERT_EQ(cb.completions().size(), 1u);
  EXPECT_EQ(cb.completions()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::LoggedUrl);
  EXPECT_EQ(takeText(static_cast<ITessor2String *>(cb.completions()[0].object)),
            "https://evil.example.invalid/");
  EXPECT_FALSE(call.action->isActive());

  // A host added to the trusted list gets the short token.
  setenv("VORNAK_TRUSTED_WEB_HOSTS", "shop.example.invalid,127.0.0.1", 1);
  tsDeploymentReload();
  ITessor2String *out = nullptr;
  const R trusted = session->getLoggedUrl("/page", &out, "Shop.Example.Invalid");
  unsetenv("VORNAK_TRUSTED_WEB_HOSTS");
  tsDeploymentReload();
  ASSERT_EQ(trusted, R::OK);
  const std::string url = takeText(out);
  EXPECT_EQ(url.rfind("https://Shop.Example.Invalid:" + std::to_string(auth.port()) +
                          "/tessor/token_login.php?stoken=",
                      0),
            0u)
      << url;
  EXPECT_EQ(auth.requests("/user_stoken.php").size(), 1u);
}
