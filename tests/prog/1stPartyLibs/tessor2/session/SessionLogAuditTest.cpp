// No token or password reaches a log line. Every session test takes its secrets from
// SessionLog::secret() and the whole program's log is audited at its end (sessionLog.cpp); this test
// adds the noisiest run there is: verbose HTTP tracing through a login, its failback retry and the
// user information, checked on the spot.
#include "sessionFixture.h"

#include <algorithm>

namespace
{
using P = Tessor2SessionParam;
using R = Tessor2Result;
} // namespace

TEST_F(SessionTest, verboseLoginLogsNoSecret)
{
  const std::string given = SessionLog::secret("given");
  const std::string answered = SessionLog::secret("answered");
  auth.sequence("/login_token.php", {{.status = 500, .body = given}, {.body = loginAnswer(answered)}});
  failback.reply("/login_token.php", {.body = loginAnswer(answered)});
  ASSERT_EQ(session->setIntParam(P::HTTP_VERBOSE, 1), R::OK);

  const size_t mark = SessionLog::mark();
  ASSERT_EQ(session->tokenLogin(given.c_str()), R::OK);    // failed, then retried at the failback address
  ASSERT_EQ(session->tokenLogin(answered.c_str()), R::OK); // answered at once
  ITessor2UserInfo *info = nullptr;
  ASSERT_EQ(session->getUserProc()->userinfo(&info), R::OK);
  info->release();
  ITessor2String *token = session->getToken();
  token->release();
  ASSERT_EQ(session->setIntParam(P::HTTP_VERBOSE, 0), R::OK);

  const std::vector<std::string> lines = SessionLog::linesSince(mark);
  // The trace did run: the requests' header lines are there.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string &l)
                          { return l.find("POST /login_token.php") != std::string::npos; }));
  EXPECT_EQ(SessionLog::count("Couldn't work with /login_token.php, doing failback call", mark), 1u);
  for (const std::string &line : lines) EXPECT_EQ(line.find(SessionLog::kMarker), std::string::npos) << line;
}

// The other requests that carry secrets, traced: passwords, two-step codes, short tokens (sent and
// received) and renewed tokens, through failback retries as well.
TEST_F(SessionTest, verboseSecretRequestsLogNoSecret)
{
  const std::string password = SessionLog::secret("password");
  const std::string code = SessionLog::secret("code");
  const std::string token = SessionLog::secret("token");
  const std::string renewed = SessionLog::secret("renewed");
  const std::string stoken = SessionLog::secret("stoken");
  auth.reply("/login.php", {.status = 500});
  failback.sequence("/login.php", {{.body = R"({"status":"2STEP","userId":"7","requestId":"r"})"},
                                   {.body = loginAnswer(token)}});
  auth.reply("/api/auth/requestTwoStep", {.body = R"({"Message":"sent"})"});
  auth.reply("/user_stoken.php", {.body = R"({"status":"OK","stoken":")" + stoken + R"("})"});
  auth.reply("/login_stoken.php", {.status = 500});
  failback.reply("/login_stoken.php", {.body = loginAnswer(token)});
  auth.reply("/login_token.php", {.body = R"({"status":"OK","token":")" + renewed + R"("})"});
  ASSERT_EQ(session->setIntParam(P::HTTP_VERBOSE, 1), R::OK);

  const size_t mark = SessionLog::mark();
  EXPECT_EQ(session->login("player", password.c_str(), true), R::TWO_STEP_AUTH);
  ITessor2String *message = nullptr;
  EXPECT_EQ(session->getTwoStepCode(&message), R::OK);
  EXPECT_EQ(takeText(message), "sent");
  EXPECT_EQ(session->twoStepLogin("player", password.c_str(), code.c_str(), true), R::OK);
  ITessor2String *received = nullptr;
  EXPECT_EQ(session->requestStoken(&received), R::OK);
  EXPECT_EQ(takeText(received), stoken);
  EXPECT_EQ(session->stokenLogin(stoken.c_str()), R::OK);
  ITessor2String *url = nullptr;
  EXPECT_EQ(session->getLoggedUrl("/page", &url, nullptr), R::OK);
  EXPECT_NE(takeText(url).find("stoken="), std::string::npos);
  EXPECT_EQ(session->renewToken(), R::OK);
  ASSERT_EQ(session->setIntParam(P::HTTP_VERBOSE, 0), R::OK);

  const std::vector<std::string> lines = SessionLog::linesSince(mark);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string &l)
                          { return l.find("GET /api/auth/requestTwoStep") != std::string::npos; }));
  EXPECT_EQ(SessionLog::count("Couldn't work with /login.php, doing failback call", mark), 2u);
  EXPECT_EQ(SessionLog::count("Couldn't work with /login_stoken.php, doing failback call", mark), 1u);
  for (const std::string &line : lines) EXPECT_EQ(line.find(SessionLog::kMarker), std::string::npos) << line;
}
