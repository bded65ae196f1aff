// Login by name and password and the two-step login: the forms sent, the two-step sequence with its
// pending state, the code request that refuses to start, and the accounts tagged "psnrestricted".
#include "sessionFixture.h"

#include "tessor2/base/tsClientId.h"
#include "tessor2/session/internal/TsSession.h"

#include <functional>

namespace
{
using P = Tessor2SessionParam;
using R = Tessor2Result;

const char *const kLoginPath = "/login.php";
const char *const kCodePath = "/api/auth/requestTwoStep";

std::string twoStepAnswer(const std::string &userId, const std::string &requestId)
{
  return R"({"status":"2STEP","userId":")" + userId + R"(","requestId":")" + requestId + R"("})";
}
} // namespace

TEST_F(SessionTest, passwordLoginSendsItsFormAndStoresTheLoginState)
{
  const std::string password = SessionLog::secret("password");
  const std::string token = SessionLog::secret("token");
  auth.reply(kLoginPath, {.body = loginAnswer(token, "a,b", 600, "Hero", "1234")});
  for (bool sendClientId : {true, false})
  {
    SCOPED_TRACE(sendClientId);
    ASSERT_EQ(session->login("player", password.c_str(), sendClientId), R::OK);
    const TestHttpRequest sent = auth.requests(kLoginPath).back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.param("login"), "player");
    EXPECT_EQ(sent.param("password"), password);
    EXPECT_EQ(sent.param("v"), "2");
    EXPECT_EQ(sent.params.count("client"), sendClientId ? 1u : 0u);
    if (sendClientId)
    {
      EXPECT_EQ(sent.param("client"), tsGetClientId());
    }
    EXPECT_EQ(sent.params.size(), sendClientId ? 4u : 3u);
  }
  EXPECT_EQ(session->getState(), TESSOR2_STATE_LOGGED_IN);
  EXPECT_EQ(takeText(session->getToken()), token);
  const TsSession::LoginState state = static_cast<TsSession *>(session)->loginState();
  EXPECT_EQ(state.nick, "Hero");
  EXPECT_EQ(state.userId, "1234");
  EXPECT_EQ(state.tags, "a,b");
  EXPECT_EQ(state.lang, "en");

  // A failed transfer is sent once more, with the same form, to the failback address.
  auth.reply(kLoginPath, {.status = 502});
  failback.reply(kLoginPath, {.body = R"({"status":"LOGINERROR"})"});
  EXPECT_EQ(session->login("player", password.c_str(), false), R::WRONG_LOGIN);
  ASSERT_EQ(failback.requests(kLoginPath).size(), 1u);
  EXPECT_EQ(failback.requests(kLoginPath)[0].param("password"), password);
  EXPECT_EQ(failback.requests(kLoginPath)[0].param("v"), "2");
  // The refused login changed nothing.
  EXPECT_EQ(takeText(session->getToken()), token);
}

TEST_F(SessionTest, twoStepLoginFlow)
{
  const std::string password = SessionLog::secret("password");
  const std::string code = SessionLog::secret("code");
  const std::string wrongCode = SessionLog::secret("wrong");
  const std::string token = SessionLog::secret("token");
  const std::string codeUrl = static_cast<TsSession *>(session)->stringParam(P::TWO_STEP_CODE_URL);
  auth.reply(kLoginPath, {.body = twoStepAnswer("77", "req-1")});
  auth.reply(kCodePath, {.body = R"({"Message":"The code was sent to p***@example.invalid"})"});

  // 1. The password login asks for a code; the session stays logged out.
  size_t mark = SessionLog::mark();
  EXPECT_EQ(session->login("player", password.c_str(), true), R::TWO_STEP_AUTH);
  EXPECT_EQ(session->getState(), 0);
  EXPECT_EQ(SessionLog::count("userId 77", mark), 1u);
  EXPECT_EQ(SessionLog::count("2step requestId req-1", mark), 1u);

  // 2. The service is asked to send the code, with the ids of that answer.
  mark = SessionLog::mark();
  ITessor2String *message = nullptr;
  ASSERT_EQ(session->getTwoStepCode(&message), R::OK);
  EXPECT_EQ(takeText(message), "The code was sent to p***@example.invalid");
  ASSERT_EQ(auth.requests(kCodePath).size(), 1u);
  const TestHttpRequest asked = auth.requests(kCodePath)[0];
  EXPECT_EQ(asked.method, "GET");
  EXPECT_EQ(asked.param("requestId"), "req-1");
  EXPECT_EQ(asked.param("userId"), "77");
  EXPECT_EQ(asked.params.size(), 2u);
  const std::vector<std::string> expectedLines = {"requestId = req-1", "userId = 77",
                                                  "login url = " + codeUrl,
                                                  "The code was sent to p***@example.invalid"};
  for (const std::string &line : expectedLines) EXPECT_EQ(SessionLog::count(line, mark), 1u) << line;

  // 3. A wrong code, then the right one.
  auth.reply(kLoginPath, {.body = R"({"status":"2STEPERROR"})"});
  EXPECT_EQ(session->twoStepLogin("player", password.c_str(), wrongCode.c_str(), false),
            R::WRONG_TWO_STEP_CODE);
  auth.reply(kLoginPath, {.body = loginAnswer(token)});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(session->twoStepLoginAsync("player", password.c_str(), code.c_str(), true, &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::OK);
  EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::TwoStepLogin);
  const TestHttpRequest sent = auth.requests(kLoginPath).back();
  EXPECT_EQ(sent.param("login"), "player");
  EXPECT_EQ(sent.param("password"), password);
  EXPECT_EQ(sent.param("2step"), code);
  EXPECT_EQ(sent.param("client"), tsGetClientId());
  EXPECT_EQ(sent.params.count("v"), 0u);
  EXPECT_EQ(session->getState(), TESSOR2_STATE_LOGGED_IN);
  EXPECT_EQ(takeText(session->getToken()), token);

  // 4. Only a new password login ends the two-step login: the code may still be asked for.
  ASSERT_EQ(session->getTwoStepCode(&message), R::OK);
  message->release();
  EXPECT_EQ(auth.requests(kCodePath).size(), 2u);
}

// A code request that cannot start fails with FAIL, sends nothing, calls no callback and leaves its
// kind free for the next request.
TEST_F(SessionTest, twoStepCodeNeedsAPendingTwoStepLogin)
{
  const std::string password = SessionLog::secret("password");
  auth.reply(kCodePath, {.body = R"({"Message":"sent"})"});
  ITessor2String *message = nullptr;
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  const std::pair<const char *, std::function<R()>> refused[] = {
      {"sync", [&] { return session->getTwoStepCode(&message); }},
      {"async", [&] { return session->getTwoStepCodeAsync(&call); }},
      {"null record", [&] { return session->getTwoStepCodeAsync(nullptr); }},
  };
  auto expectRefused = [&](const char *when)
  {
    SCOPED_TRACE(when);
    for (const auto &[name, op] : refused) EXPECT_EQ(op(), R::FAIL) << name;
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(call.action, nullptr);
    EXPECT_TRUE(cb.completions().empty());
    EXPECT_TRUE(auth.requests(kCodePath).empty());
  };
  expectRefused("fresh session");

  // A "2STEP" answer lacking one of the ids leaves no two-step login.
  auth.reply(kLoginPath, {.body = R"({"status":"2STEP","userId":"77"})"});
  EXPECT_EQ(session->login("player", password.c_str(), false), R::TWO_STEP_AUTH);
  expectRefused("2STEP without requestId");

  // Once pending, the kind that just refused accepts a request.
  auth.reply(kLoginPath, {.body = twoStepAnswer("77", "req-2")});
  EXPECT_EQ(session->login("player", password.c_str(), false), R::TWO_STEP_AUTH);
  ASSERT_EQ(session->getTwoStepCodeAsync(&call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::OK);
  EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::GetTwoStepCode);
  EXPECT_EQ(takeText(static_cast<ITessor2String *>(cb.completions()[0].object)), "sent");
  EXPECT_EQ(auth.requests(kCodePath).size(), 1u);

  // The next password login clears the pending state before its request goes out: while its answer
  // is held, the code can no longer be asked for.
  TestGate gate;
  auth.reply(kLoginPath, {.body = R"({"status":"LOGINERROR"})", .gate = gate});
  RecordingSessionCallback loginCb;
  Tessor2AsyncCall loginCall{&loginCb};
  ASSERT_EQ(session->loginAsync("player", password.c_str(), false, &loginCall), R::OK);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  EXPECT_EQ(session->getTwoStepCode(&message), R::FAIL);
  gate.release();
  ASSERT_TRUE(loginCb.waitDone(loginCall.action, kWaitMs));
  EXPECT_EQ(loginCb.onlyResult(), R::WRONG_LOGIN);
  EXPECT_EQ(session->getTwoStepCode(&message), R::FAIL);
  EXPECT_EQ(auth.requests(kCodePath).size(), 1u);
}

TEST_F(SessionTest, twoStepCodeAnswersBecomeResults)
{
  const std::string password = SessionLog::secret("password");
  auth.reply(kLoginPath, {.body = twoStepAnswer("5", "req")});
  ASSERT_EQ(session->login("player", password.c_str(), false), R::TWO_STEP_AUTH);
  struct Case
  {
    TestHttpReply reply;
    R result;
    const char *message; // null: no object
  };
  const Case cases[] = {
      {{.body = R"({"Message":"sent"})"}, R::OK, "sent"},
      {{.body = R"({"Message":""})"}, R::OK, ""},
      {{.body = R"({"Message":12})"}, R::OK, "12"},
      {{.body = R"({"status":"OK"})"}, R::FAIL, nullptr},
      {{.body = R"({"message":"sent"})"}, R::FAIL, nullptr},
      {{.body = "sent"}, R::FAIL, nullptr},
      {{.status = 500, .body = R"({"Message":"sent"})"}, R::FAIL, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.reply.body + " / " + std::to_string(c.reply.status));
    auth.reply(kCodePath, c.reply);
    ITessor2String *message = nullptr;
    EXPECT_EQ(session->getTwoStepCode(&message), c.result);
    if (c.message)
      EXPECT_EQ(takeText(message), c.message);
    else
      EXPECT_EQ(message, nullptr);
  }
  // Not an authentication request: a failure is never retried at the failback address.
  EXPECT_TRUE(failback.requests().empty());
}

// Logins by name and password (with or without a two-step code) refuse accounts tagged
// "psnrestricted", and leave the login state as it was; the token logins accept them.
TEST_F(SessionTest, psnRestrictedAccounts)
{
  const std::string password = SessionLog::secret("password");
  const std::string code = SessionLog::secret("code");
  const std::string before = SessionLog::secret("before");
  const std::string after = SessionLog::secret("after");
  const std::string stoken = SessionLog::secret("stoken");
  using Login = std::function<R()>;
  const std::pair<const char *, Login> logins[] = {
      {"login", [&] { return session->login("player", password.c_str(), false); }},
      {"twoStepLogin",
       [&] { return session->twoStepLogin("player", password.c_str(), code.c_str(), false); }},
      {"tokenLogin", [&] { return session->tokenLogin(before.c_str()); }},
      {"stokenLogin", [&] { return session->stokenLogin(stoken.c_str()); }},
  };
  struct Case
  {
    std::string tags;
    bool restricted;
  };
  const Case cases[] = {
      {"x,psnrestricted,y", true}, {"psnrestricted", true},  {"psnrestricted,", true},
      {"psnrestrictedx,y", false}, {"PSNRESTRICTED", false}, {"", false},
  };
  for (const Case &c : cases)
    for (const auto &[name, login] : logins)
    {
      SCOPED_TRACE(std::string(name) + " tags \"" + c.tags + "\"");
      const bool refused =
          c.restricted && (std::string(name) == "login" || std::string(name) == "twoStepLogin");
      static_cast<TsSession *>(session)->setLoginData("old", "Old", "1", before, "old", "ru", 60);
      for (const char *path : {kLoginPath, "/login_token.php", "/login_stoken.php"})
        auth.reply(path, {.body = loginAnswer(after, c.tags)});
      EXPECT_EQ(login(), refused ? R::PSN_RESTRICTED : R::OK);
      const TsSession::LoginState state = static_cast<TsSession *>(session)->loginState();
      EXPECT_EQ(state.token, refused ? before : after);
      EXPECT_EQ(state.tags, refused ? "old" : c.tags);
      EXPECT_EQ(state.nick, refused ? "Old" : "Nick");
    }
}
