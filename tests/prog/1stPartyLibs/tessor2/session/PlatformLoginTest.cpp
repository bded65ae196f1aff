// Logins through outside platforms (PSN, Steam, DMM) and the linking of a Steam ticket: what goes
// out, in which encoding, and what the answer leaves in the session.
#include "sessionFixture.h"

#include "tessor2/session/internal/TsSession.h"

namespace
{
using R = Tessor2Result;

// A ticket as a platform hands it out: binary, with NUL bytes inside and at both ends.
const std::string kTicket("\0ti\x00\xff\r\n--ck\0", 12);
} // namespace

TEST_F(SessionTest, steamLoginSendsTheTicketBytesAsTheyAre)
{
  const std::string token = SessionLog::secret("token");
  const std::string current = SessionLog::secret("current");
  // Platform logins accept accounts the password login refuses.
  auth.reply("/login_steam.php", {.body = loginAnswer(token, "psnrestricted")});

  // Without the token flag the token part is empty, even when logged in.
  static_cast<TsSession *>(session)->setLoginData("l", "n", "1", current, "", "en", 60);
  ASSERT_EQ(session->steamLogin(false, kTicket.data(), kTicket.size(), -7, "Nick \xc3\xa9", "ru"), R::OK);
  ASSERT_EQ(auth.requests("/login_steam.php").size(), 1u);
  TestHttpRequest sent = auth.requests("/login_steam.php")[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_NE(sent.header("Content-Type").find("multipart/form-data"), std::string::npos);
  // The parts go out in name order.
  const PlainParts expected{
      {"app_id", "-7"}, {"code", kTicket}, {"lang", "ru"}, {"nick", "Nick \xc3\xa9"}, {"token", ""}};
  EXPECT_EQ(plainParts(sent), expected);
  EXPECT_EQ(takeText(session->getToken()), token);

  // With it the current token goes along; the retry at the failback address resends every part.
  auth.reply("/login_steam.php", {.status = 502});
  failback.reply("/login_steam.php", {.body = R"({"status":"LOGINERROR"})"});
  ASSERT_EQ(session->steamLogin(true, kTicket.data(), kTicket.size(), 480, "n", "en"), R::WRONG_LOGIN);
  ASSERT_EQ(failback.requests("/login_steam.php").size(), 1u);
  sent = failback.requests("/login_steam.php")[0];
  EXPECT_EQ(
      plainParts(sent),
      (PlainParts{{"app_id", "480"}, {"code", kTicket}, {"lang", "en"}, {"nick", "n"}, {"token", token}}));
  EXPECT_EQ(plainParts(auth.requests("/login_steam.php")[1]), plainParts(sent));
}

TEST_F(SessionTest, psnAndDmmLoginsSendTheirFields)
{
  const std::string token = SessionLog::secret("token");
  const std::string dmmToken = SessionLog::secret("dmm");
  auth.reply("/login_psn.php", {.body = loginAnswer(token, "psnrestricted,x")});
  ASSERT_EQ(session->psnLogin("auth code", "TITLE_1", -2, "ja"), R::OK);
  TestHttpRequest sent = auth.requests("/login_psn.php").back();
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.params,
            (std::multimap<std::string, std::string>{
                {"code", "auth code"}, {"issuer", "-2"}, {"lang", "ja"}, {"title_id", "TITLE_1"}}));
  EXPECT_EQ(takeText(session->getToken()), token);

  auth.reply("/login_dmm.php", {.body = loginAnswer(token)});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(session->dmmLoginAsync(true, "dmm id", dmmToken.c_str(), "app&1", &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::OK);
  EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::DmmLogin);
  EXPECT_EQ(cb.completions()[0].object, nullptr);
  sent = auth.requests("/login_dmm.php").back();
  EXPECT_EQ(sent.params,
            (std::multimap<std::string, std::string>{
                {"app_id", "app&1"}, {"dmm_id", "dmm id"}, {"dmm_token", dmmToken}, {"token", token}}));
  ASSERT_EQ(session->dmmLogin(false, "i", dmmToken.c_str(), "a"), R::OK);
  EXPECT_EQ(auth.requests("/login_dmm.php").back().param("token"), "");
  // A refused login changes nothing.
  auth.reply("/login_dmm.php", {.body = R"({"status":"FROZEN","token":"x"})"});
  EXPECT_EQ(session->dmmLogin(false, "i", dmmToken.c_str(), "a"), R::FROZEN);
  EXPECT_EQ(takeText(session->getToken()), token);
}

// The PSN login's first request is bounded by the session's own total time-out; its retry at the
// failback address by the HTTP client's (no limit here).
TEST_F(SessionTest, psnLoginUsesTheSessionTimeOuts)
{
  const std::string token = SessionLog::secret("token");
  ASSERT_EQ(session->setIntParam(Tessor2SessionParam::SESSION_TOTAL_TIMEOUT, 1), R::OK);
  auth.reply("/login_psn.php", {.body = loginAnswer("late"), .delayMs = 4000});
  failback.reply("/login_psn.php", {.body = loginAnswer(token), .delayMs = 1500});
  ASSERT_EQ(session->psnLogin("c", "t", 1, "en"), R::OK);
  EXPECT_EQ(failback.requests("/login_psn.php").size(), 1u);
  EXPECT_EQ(takeText(session->getToken()), token);
}

TEST_F(SessionTest, steamLinkHandsOutTheNewTokenAndKeepsTheSessionToken)
{
  logInLocally();
  const std::string old = static_cast<TsSession *>(session)->loginState().token;
  const std::string linked = SessionLog::secret("linked");
  struct Case
  {
    std::string body;
    R result;
  };
  const Case cases[] = {
      {R"({"status":"OK","token":")" + linked + R"("})", R::OK},
      {R"({"status":"OK"})", R::FAIL},
      {R"({"status":"OK","token":""})", R::FAIL},
      {R"({"status":"ALREADY","token":"x"})", R::ALREADY},
      {"not json", R::FAIL},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.body);
    auth.reply("/steam_link.php", {.body = c.body});
    ITessor2String *out = nullptr;
    EXPECT_EQ(session->steamLinkToken(kTicket.data(), kTicket.size(), 5, &out), c.result);
    if (c.result == R::OK)
      EXPECT_EQ(takeText(out), linked);
    else
      EXPECT_EQ(out, nullptr);
    EXPECT_EQ(plainParts(auth.requests("/steam_link.php").back()),
              (PlainParts{{"app_id", "5"}, {"code", kTicket}, {"token", old}}));
    EXPECT_EQ(static_cast<TsSession *>(session)->loginState().token, old);
  }
}
