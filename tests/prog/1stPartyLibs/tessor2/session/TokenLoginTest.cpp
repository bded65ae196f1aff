// Login by token, the first request kind over HTTPS: what it sends, how its answers become results
// and login state, certificate checks, the failback retry and cancelling.
#include "sessionFixture.h"

#include "tessor2/base/ITessor2Strings.h"

#include <ctime>
#include <memory>

namespace
{
using P = Tessor2SessionParam;
using R = Tessor2Result;
} // namespace

// The three logins share one session and one path, with the reply swapped before each, so every
// step starts from the state the previous one left and the order matters.
TEST_F(SessionTest, tokenLoginSendsTheTokenAndStoresTheLoginState)
{
  const std::string given = SessionLog::secret("given");
  // The answered token differs from the one sent, so the later getToken() check can tell a stored
  // answer from a stored argument.
  const std::string answered = SessionLog::secret("answered");
  auth.reply("/login_token.php", {.body = loginAnswer(answered, "x,psnrestricted,y", 600)});
  // The creator's client text goes with every request of the process.
  tsCreateSession("login test")->release();
  // The answer gives a lifetime in seconds while the session reports an absolute time, so the
  // clock is read on both sides of the call. With readings of 1000 and 1002, an expiry from 1600
  // to 1602 passes.
  const int64_t before = std::time(nullptr);
  ASSERT_EQ(session->tokenLogin(given.c_str()), R::OK);
  const int64_t after = std::time(nullptr);

  std::vector<TestHttpRequest> sent = auth.requests("/login_token.php");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].param("token"), given);
  EXPECT_EQ(sent[0].params.size(), 1u);
  EXPECT_EQ(sent[0].header("User-Agent"), "tessor2 lib / login test");

  // A token login accepts accounts tagged "psnrestricted".
  EXPECT_EQ(session->getState(), TESSOR2_STATE_LOGGED_IN);
  EXPECT_EQ(takeText(session->getToken()), answered);
  EXPECT_GE(session->getTokenExpiry(), before + 600);
  EXPECT_LE(session->getTokenExpiry(), after + 600);

  // A later refused login changes nothing, and LOGGED_IN stays.
  auth.reply("/login_token.php", {.body = R"({"status":"LOGINERROR","token":"other"})"});
  EXPECT_EQ(session->tokenLogin(given.c_str()), R::WRONG_LOGIN);
  EXPECT_EQ(session->getState(), TESSOR2_STATE_LOGGED_IN);
  // The refused answer held the token "other", so finding the earlier one shows that a status
  // other than "OK" keeps the answer's fields out of the session.
  EXPECT_EQ(takeText(session->getToken()), answered);

  // Without "token_exp" the token expires now.
  auth.reply("/login_token.php", {.body = R"({"status":"OK","token":")" + answered + R"("})"});
  const int64_t third = std::time(nullptr);
  ASSERT_EQ(session->tokenLogin(given.c_str()), R::OK);
  EXPECT_GE(session->getTokenExpiry(), third);
  // The first login's expiry lay about 600 seconds ahead, so this upper bound also fails if that
  // old value were kept.
  EXPECT_LE(session->getTokenExpiry(), std::time(nullptr));
}

TEST_F(SessionTest, tokenLoginAnswersBecomeResults)
{
  // With the retry off, the 500 and 404 rows report their own failure instead of the outcome of a
  // second request.
  ASSERT_EQ(session->setIntParam(P::FAILBACK, 0), R::OK);
  const std::string token = SessionLog::secret("token");
  struct Case
  {
    TestHttpReply reply;
    R result;
  };
  // The status is matched by case, so "ok" is a FAIL like an unknown status, plain text or an
  // empty body. FROZEN is split by its error text, and an HTTP 500 outweighs a valid login in the
  // body.
  const Case cases[] = {
      {{.body = loginAnswer(token)}, R::OK},
      {{.body = R"({"status":"LOGINERROR"})"}, R::WRONG_LOGIN},
      {{.body = R"({"status":"EXPIRED"})"}, R::EXPIRED},
      {{.body = R"({"status":"FROZEN","error":"Account bruteforce protection"})"}, R::FROZEN_BRUTEFORCE},
      {{.body = R"({"status":"FROZEN"})"}, R::FROZEN},
      {{.body = R"({"status":"2STEP"})"}, R::TWO_STEP_AUTH},
      {{.body = R"({"status":"ok"})"}, R::FAIL},
      {{.body = R"({"status":"ERROR"})"}, R::FAIL},
      {{.body = "DONE"}, R::FAIL},
      {{.body = ""}, R::FAIL},
      {{.status = 500, .body = loginAnswer(token)}, R::FAIL},
      {{.status = 404}, R::FAIL},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.reply.body + " / " + std::to_string(c.reply.status));
    auth.reply("/login_token.php", c.reply);
    RecordingSessionCallback cb;
    Tessor2AsyncCall call{&cb};
    ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &call), R::OK);
    ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
    EXPECT_EQ(cb.onlyResult(), c.result);
    EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::TokenLogin);
    EXPECT_EQ(cb.completions()[0].object, nullptr);
    // The synchronous form gives the same.
    EXPECT_EQ(session->tokenLogin(token.c_str()), c.result);
  }
  EXPECT_TRUE(failback.requests().empty());
}

TEST_F(SessionTest, certificateSettingsDecideTheTransfer)
{
  ASSERT_EQ(session->setIntParam(P::FAILBACK, 0), R::OK);
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token)});
  // A path with no file behind it separates an unreadable bundle (SSL_CACERT_FILE) from a host
  // without one (SSL_CACERT).
  const std::string missing = ca.caFile() + ".missing";
  struct Case
  {
    const char *caFile; // null: no bundle for the host
    R result;
  };
  // The last row repeats the first to show that the session recovers from both failures once a
  // good bundle is set again.
  const Case cases[] = {
      {ca.caFile().c_str(), R::OK},
      {nullptr, R::SSL_CACERT},
      {missing.c_str(), R::SSL_CACERT_FILE},
      {ca.caFile().c_str(), R::OK},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.caFile ? c.caFile : "no CA");
    // The host comes first, then its bundle file; the count passed below is of strings, not of
    // pairs.
    const char *pair[] = {"127.0.0.1", c.caFile};
    ASSERT_EQ(session->setListParam(P::CA_BUNDLE, pair, 2), R::OK);
    EXPECT_EQ(session->tokenLogin(token.c_str()), c.result);
  }
}

TEST_F(SessionTest, failedLoginIsRetriedOnceAtTheFailbackAddress)
{
  const std::string token = SessionLog::secret("token");
  // This address fails throughout the test, so each row's result is decided by the failback reply
  // alone.
  auth.reply("/login_token.php", {.status = 500});
  struct Case
  {
    TestHttpReply failbackReply;
    R result;
  };
  // In the second row both addresses fail, which must end in FAIL after a single retry. The third
  // shows that a refusal from the failback is reported as such.
  const Case cases[] = {
      {{.body = loginAnswer(token)}, R::OK},
      {{.status = 500}, R::FAIL},
      {{.body = R"({"status":"LOGINERROR"})"}, R::WRONG_LOGIN},
  };
  // The servers keep their requests from row to row, so each row checks for growth by one rather
  // than a total.
  size_t authBefore = 0, failbackBefore = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.failbackReply.body + " / " + std::to_string(c.failbackReply.status));
    failback.reply("/login_token.php", c.failbackReply);
    // Counting from this mark leaves out the same message logged by earlier rows.
    const size_t mark = SessionLog::mark();
    RecordingSessionCallback cb;
    Tessor2AsyncCall call{&cb};
    ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &call), R::OK);
    ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
    EXPECT_EQ(cb.onlyResult(), c.result);
    EXPECT_EQ(SessionLog::count("Couldn't work with /login_token.php, doing failback call", mark), 1u);
    ASSERT_EQ(auth.requests().size(), authBefore + 1);
    // This has to stop the test on a mismatch, since back() on an empty list is undefined.
    ASSERT_EQ(failback.requests().size(), failbackBefore + 1);
    const TestHttpRequest retry = failback.requests().back();
    EXPECT_EQ(retry.path, "/login_token.php");
    EXPECT_EQ(retry.param("token"), token);
    authBefore = auth.requests().size();
    failbackBefore = failback.requests().size();
  }
}

TEST_F(SessionTest, failbackSettingCountsAtCreation)
{
  const std::string token = SessionLog::secret("token");
  failback.reply("/login_token.php", {.body = loginAnswer(token)});
  struct Case
  {
    int atCreation, afterStart;
    R result;
    size_t retries;
  };
  // Each row flips the setting while its request is under way: {0, 1} must still fail without a
  // retry, and {1, 0} must still retry once and succeed.
  const Case cases[] = {{0, 1, R::FAIL, 0}, {1, 0, R::OK, 1}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.atCreation);
    TestGate gate;
    auth.reply("/login_token.php", {.status = 500, .gate = gate});
    ASSERT_EQ(session->setIntParam(P::FAILBACK, c.atCreation), R::OK);
    const size_t before = failback.requests().size();
    RecordingSessionCallback cb;
    Tessor2AsyncCall call{&cb};
    ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &call), R::OK);
    // Once the request has arrived, the gate holds back its 500, so the setting changes before the
    // client can decide about a retry.
    ASSERT_TRUE(gate.waitArrived(kWaitMs));
    ASSERT_EQ(session->setIntParam(P::FAILBACK, c.afterStart), R::OK);
    gate.release();
    ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
    EXPECT_EQ(cb.onlyResult(), c.result);
    EXPECT_EQ(failback.requests().size() - before, c.retries);
  }
}

TEST_F(SessionTest, cancelledLoginFailsWithoutRetry)
{
  TestGate gate;
  const std::string token = SessionLog::secret("token");
  // Both servers would grant the login, so FAIL can only come from the cancel, and a wrongly sent
  // retry would be noticed.
  auth.reply("/login_token.php", {.body = loginAnswer(token), .gate = gate});
  failback.reply("/login_token.php", {.body = loginAnswer(token)});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &call), R::OK);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));
  call.action->cancel();
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  // The gate opens only after the completion was seen, which proves that cancelling doesn't wait
  // for the server's answer.
  gate.release();
  EXPECT_EQ(cb.onlyResult(), R::FAIL);
  EXPECT_TRUE(failback.requests().empty());
  EXPECT_EQ(session->getState(), 0);
  // Cancelling a finished request does nothing.
  call.action->cancel();
  // The action is still used after its completion was reported, so finishing a request must not
  // invalidate it.
  EXPECT_FALSE(call.action->isActive());
}
