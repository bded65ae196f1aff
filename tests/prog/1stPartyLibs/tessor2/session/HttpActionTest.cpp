// The HTTP action bases on their own, with small request kinds made for the test: a failback-family
// kind without a failback path never retries, and a request that ends without any answer or error
// still completes its action.
#include "sessionFixture.h"

#include "tessor2/session/internal/actions/AuthFailbackAction.h"

#include <memory>

namespace
{
using R = Tessor2Result;

// A failback-family kind that keeps no failback path (as the Tencent login).
class NoFailbackPathAction final : public TsSession::AuthFailbackAction
{
public:
  NoFailbackPathAction(TsSession &session, ITessor2SessionCB *callback)
      : AuthFailbackAction(session, TsSessionKind::StokenLogin, callback)
  {
  }
  bool build(const TsRequestArgs &) override
  {
    return post(session_.stringParam(Tessor2SessionParam::SHORT_TOKEN_LOGIN_URL), "", {{"stoken", "x"}});
  }
};

// A kind whose requests refuse to start.
class RefusingAction final : public TsSession::AuthFailbackAction
{
public:
  RefusingAction(TsSession &session, ITessor2SessionCB *callback)
      : AuthFailbackAction(session, TsSessionKind::TokenLogin, callback)
  {
  }
  bool build(const TsRequestArgs &) override
  {
    return post(session_.stringParam(Tessor2SessionParam::TOKEN_LOGIN_URL), "/login_token.php",
                {{"token", "x"}});
  }
  bool onStart(const std::string &) override { return false; }
};
} // namespace

TEST_F(SessionTest, failbackKindWithoutPathIsNotRetried)
{
  auth.reply("/login_stoken.php", {.status = 500});
  failback.reply("/", {.body = R"({"status":"OK"})"});
  RecordingSessionCallback cb;
  auto action = std::make_unique<NoFailbackPathAction>(*static_cast<TsSession *>(session), &cb);
  ASSERT_TRUE(action->build(std::monostate()));
  ASSERT_TRUE(cb.waitDone(action.get(), kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::FAIL);
  EXPECT_EQ(auth.requests("/login_stoken.php").size(), 1u);
  EXPECT_TRUE(failback.requests().empty());
}

TEST_F(SessionTest, requestEndingWithoutAnswerStillCompletes)
{
  auth.reply("/login_token.php", {.body = loginAnswer(SessionLog::secret("token"))});
  RecordingSessionCallback cb;
  auto action = std::make_unique<RefusingAction>(*static_cast<TsSession *>(session), &cb);
  ASSERT_TRUE(action->build(std::monostate()));
  ASSERT_TRUE(cb.waitDone(action.get(), kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::FAIL);
  EXPECT_EQ(action->result(), R::FAIL);
  EXPECT_EQ(requestCount(), 0u);
}
