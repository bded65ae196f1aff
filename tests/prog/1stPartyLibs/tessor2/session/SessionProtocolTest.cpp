// The call protocol of a session: login-only kinds, locally answered kinds calling back before the
// operation returns, callbacks that start requests, and results nobody receives.
#include "sessionFixture.h"

#include "tessor2/base/ITessor2Strings.h"

#include <functional>
#include <memory>

namespace
{
using R = Tessor2Result;
using T = Tessor2ActionType;
using UserInfo = std::unique_ptr<ITessor2UserInfo, TsReleaser>;
} // namespace

// The arguments are valid throughout: argument checks come before the login check, so a bad one
// would give WRONG_PARAMETER and hide the refusal tested here. Synchronous and Async forms refuse
// alike, by return value, before an action, a callback or a request exists.
TEST_F(SessionTest, loginOnlyKindsAreRefusedBeforeALogin)
{
  const std::string guid = "g1";
  const char *list[] = {"a", "b"};
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ITessor2UserInfo *info = nullptr;
  ITessor2String *text = nullptr;
  ITessor2ItemPurchases *purchases = nullptr;
  int32_t count = 0;
  ITessor2UserProc *user = session->getUserProc();
  ITessor2ItemProc *items = session->getItemProc();
  const std::pair<const char *, std::function<R()>> ops[] = {
      {"basicUserinfo", [&] { return user->basicUserinfo(&info); }},
      {"basicUserinfoAsync", [&] { return user->basicUserinfoAsync(&call); }},
      {"userinfo", [&] { return user->userinfo(&info); }},
      {"userinfoAsync", [&] { return user->userinfoAsync(&call); }},
      {"tagUser", [&] { return user->tagUser("t"); }},
      {"tagUserMultiAsync", [&] { return user->tagUserMultiAsync(list, 2, &call); }},
      {"renewToken", [&] { return session->renewToken(); }},
      {"renewTokenAsync", [&] { return session->renewTokenAsync(&call); }},
      {"getLoggedUrl", [&] { return session->getLoggedUrl("https://x.invalid/", &text, nullptr); }},
      {"requestStoken", [&] { return session->requestStoken(&text); }},
      {"steamLinkTokenAsync", [&] { return session->steamLinkTokenAsync("t", 1, 5, &call); }},
      {"purchCount", [&] { return items->purchCount(guid.c_str(), &count); }},
      {"multiPurchCount", [&] { return items->multiPurchCount(list, 2, &purchases); }},
      {"purchaseAsync", [&] { return items->purchaseAsync(guid.c_str(), 1, &call); }},
      {"activate", [&] { return items->activate("CODE"); }},
      {"tencentBuyGold", [&] { return items->tencentBuyGold(10); }},
  };
  for (const auto &[name, op] : ops) EXPECT_EQ(op(), R::NOT_LOGGED_IN) << name;
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(call.action, nullptr);
  EXPECT_TRUE(cb.completions().empty());
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(SessionTest, localKindCallsBackBeforeTheOperationReturns)
{
  logInLocally("autopay_pp,autopay_amzn,x");
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  // Starts false, so the check below also fails if the callback never runs. Inside the callback
  // call.action is still null: a callback that needs its action must take it from what it is
  // passed.
  bool recordEmptyInside = false;
  cb.inside = [&](const SessionCompletion &) { recordEmptyInside = call.action == nullptr; };

  ASSERT_EQ(session->getUserProc()->userinfoAsync(&call), R::OK);
  // Read with no wait in between: the one completion must be there when userinfoAsync returns,
  // made on the calling thread.
  std::vector<SessionCompletion> calls = cb.completions();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[0].type, T::Userinfo);
  EXPECT_EQ(calls[0].result, R::OK);
  // The record is written after the callback.
  EXPECT_TRUE(recordEmptyInside);
  EXPECT_EQ(calls[0].action, call.action);
  EXPECT_FALSE(call.action->isActive());

  // The receiver owns the object passed to the callback. The wrapper releases it even when a later
  // ASSERT leaves the test early.
  UserInfo info(static_cast<ITessor2UserInfo *>(calls[0].object));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->getUserId(), 42);
  EXPECT_EQ(info->getNick(), std::string("Nick"));
  EXPECT_EQ(info->getAutopayFlags(), 20u);
  std::unique_ptr<ITessor2Strings, TsReleaser> tags(info->getTags());
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->count(), 3u);

  // The synchronous form hands the object out.
  ITessor2UserInfo *out = nullptr;
  ASSERT_EQ(session->getUserProc()->basicUserinfo(&out), R::OK);
  UserInfo sync(out);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(std::string(sync->getToken()), std::string(info->getToken()));
}

TEST_F(SessionTest, localCallbackMayStartOtherKindsButNotItsOwn)
{
  logInLocally();
  ITessor2UserProc *user = session->getUserProc();
  RecordingSessionCallback outer, inner;
  Tessor2AsyncCall outerCall{&outer}, innerCall{&inner};
  // Each starts at a value it must not end with, so a callback that never ran fails both checks.
  R sameKind = R::OK, otherKind = R::FAIL;
  outer.inside = [&](const SessionCompletion &)
  {
    // A kind stays taken until its callback has returned, so basicUserinfo is refused within its
    // own callback. The refusal leaves innerCall untouched, which lets the next line reuse it for
    // userinfo; that one runs its callback nested inside this one.
    sameKind = user->basicUserinfoAsync(&innerCall);
    otherKind = user->userinfoAsync(&innerCall);
  };
  ASSERT_EQ(user->basicUserinfoAsync(&outerCall), R::OK);
  EXPECT_EQ(sameKind, R::BUSY);
  EXPECT_EQ(otherKind, R::OK);
  std::vector<SessionCompletion> innerCalls = inner.completions();
  // One, not two: the BUSY start must not call back. The size check also guards the [0] below.
  ASSERT_EQ(innerCalls.size(), 1u);
  EXPECT_EQ(innerCalls[0].type, T::Userinfo);
  static_cast<ITessor2UserInfo *>(innerCalls[0].object)->release();
  static_cast<ITessor2UserInfo *>(outer.completions().at(0).object)->release();
}

TEST_F(SessionTest, resultsWithoutReceiverAreReleased)
{
  // Run under AddressSanitizer, an object nobody released shows as a leak.
  logInLocally();
  ITessor2UserProc *user = session->getUserProc();
  // No callback, so nobody takes over the result object and it stays with the action.
  Tessor2AsyncCall silent{};
  ASSERT_EQ(user->basicUserinfoAsync(&silent), R::OK);
  ASSERT_NE(silent.action, nullptr);
  // Checked before the next start, which destroys this action; after that the old pointer is dead
  // and silent.action names a new one.
  EXPECT_FALSE(silent.action->isActive());
  // The next request removes the finished one (and its object); the last one goes with release().
  ASSERT_EQ(user->basicUserinfoAsync(&silent), R::OK);
  ASSERT_EQ(user->userinfoAsync(&silent), R::OK);
  releaseSession();
}
