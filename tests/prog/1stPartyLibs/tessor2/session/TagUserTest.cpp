// The tag request: the tags sent as a sorted set, and the session's tag text replaced by the answer.
#include "sessionFixture.h"

#include "tessor2/session/internal/TsSession.h"

#include <memory>

namespace
{
using R = Tessor2Result;

// The tags of the user information, in its order.
std::vector<std::string> userTags(ITessor2Session *session)
{
  ITessor2UserInfo *info = nullptr;
  if (session->getUserProc()->basicUserinfo(&info) != R::OK || !info) return {"<no user info>"};
  std::unique_ptr<ITessor2UserInfo, TsReleaser> owned(info);
  std::unique_ptr<ITessor2Strings, TsReleaser> tags(info->getTags());
  std::vector<std::string> out;
  for (uint32_t i = 0; tags && i < tags->count(); ++i) out.emplace_back(tags->get(i));
  return out;
}
} // namespace

TEST_F(SessionTest, tagRequestSendsSortedDistinctTags)
{
  logInLocally("old");
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  ITessor2UserProc *user = session->getUserProc();
  auth.reply("/tag.php", {.body = R"({"status":"OK","tags":"autopay_pp,b,a"})"});
  const char *tags[] = {"b", "a", "b"};
  ASSERT_EQ(user->tagUserMulti(tags, 3), R::OK);
  TestHttpRequest sent = auth.requests("/tag.php").back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.param("token"), token);
  EXPECT_EQ(sent.param("tags[0]"), "a");
  EXPECT_EQ(sent.param("tags[1]"), "b");
  EXPECT_EQ(sent.params.size(), 3u);
  // The answer's tag text replaces the session's; the user information sees it.
  EXPECT_EQ(static_cast<TsSession *>(session)->loginState().tags, "autopay_pp,b,a");
  EXPECT_EQ(userTags(session), (std::vector<std::string>{"a", "autopay_pp", "b"}));

  // One tag, asynchronously.
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(user->tagUserAsync("vip", &call), R::OK);
  ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
  EXPECT_EQ(cb.onlyResult(), R::OK);
  EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::TagUser);
  EXPECT_EQ(cb.completions()[0].object, nullptr);
  sent = auth.requests("/tag.php").back();
  EXPECT_EQ(sent.param("tags[0]"), "vip");
  EXPECT_EQ(sent.params.size(), 2u);

  // A failed transfer is retried at the failback address with the same fields.
  auth.reply("/tag.php", {.status = 500});
  failback.reply("/tag.php", {.body = R"({"status":"OK","tags":"c"})"});
  ASSERT_EQ(user->tagUserMulti(tags, 3), R::OK);
  ASSERT_EQ(failback.requests("/tag.php").size(), 1u);
  EXPECT_EQ(failback.requests("/tag.php")[0].params, auth.requests("/tag.php").back().params);
  EXPECT_EQ(userTags(session), std::vector<std::string>{"c"});
}

TEST_F(SessionTest, tagAnswersBecomeResults)
{
  ASSERT_EQ(session->setIntParam(Tessor2SessionParam::FAILBACK, 0), R::OK);
  ITessor2UserProc *user = session->getUserProc();
  struct Case
  {
    TestHttpReply reply;
    R result;
    std::string tags; // the session's tag text afterwards
  };
  const Case cases[] = {
      {{.body = R"({"status":"OK","tags":"x,y"})"}, R::OK, "x,y"},
      // "OK" without tags empties them.
      {{.body = R"({"status":"OK"})"}, R::OK, ""},
      // Any other answer leaves them.
      {{.body = R"({"status":"EXPIRED","tags":"x"})"}, R::EXPIRED, "old"},
      {{.body = R"({"status":"FROZEN","error":"Account bruteforce"})"}, R::FROZEN, "old"},
      {{.body = "DONE"}, R::FAIL, "old"},
      {{.status = 404}, R::FAIL, "old"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.reply.body + " / " + std::to_string(c.reply.status));
    logInLocally("old");
    auth.reply("/tag.php", c.reply);
    EXPECT_EQ(user->tagUser("t"), c.result);
    EXPECT_EQ(static_cast<TsSession *>(session)->loginState().tags, c.tags);
  }
}
