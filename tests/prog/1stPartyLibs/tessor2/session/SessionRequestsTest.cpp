// HTTP requests in the call protocol: one request per kind while it runs, callbacks on worker
// threads, and release() stopping and waiting for what still runs.
#include "sessionFixture.h"

#include <future>

namespace
{
using R = Tessor2Result;
} // namespace

TEST_F(SessionTest, secondRequestOfAKindIsBusyUntilTheFirstFinished)
{
  TestGate gate;
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token), .gate = gate});
  RecordingSessionCallback first, second;
  Tessor2AsyncCall firstCall{&first}, secondCall{&second};
  ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &firstCall), R::OK);
  ASSERT_NE(firstCall.action, nullptr);
  ASSERT_TRUE(gate.waitArrived(kWaitMs));

  EXPECT_TRUE(firstCall.action->isActive());
  EXPECT_EQ(session->tokenLoginAsync(token.c_str(), &secondCall), R::BUSY);
  EXPECT_EQ(session->tokenLogin(token.c_str()), R::BUSY);
  EXPECT_EQ(secondCall.action, nullptr);
  // A login-only kind of a session not yet logged in: refused for the login, not for business.
  ITessor2UserInfo *info = nullptr;
  EXPECT_EQ(session->getUserProc()->basicUserinfo(&info), R::NOT_LOGGED_IN);

  gate.release();
  ASSERT_TRUE(first.waitDone(firstCall.action, kWaitMs));
  firstCall.action->wait(); // finished: returns at once
  EXPECT_FALSE(firstCall.action->isActive());
  EXPECT_EQ(first.onlyResult(), R::OK);
  EXPECT_TRUE(second.completions().empty());

  // Finished, the kind is free again.
  ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &secondCall), R::OK);
  ASSERT_TRUE(second.waitCount(1, kWaitMs));
  EXPECT_EQ(second.onlyResult(), R::OK);
  EXPECT_EQ(auth.requests("/login_token.php").size(), 2u);
}

TEST_F(SessionTest, workerCallbackMayStartOtherKindsButNotItsOwn)
{
  logInLocally();
  ITessor2UserProc *user = session->getUserProc();
  // An HTTP kind, called back on a worker thread.
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token)});
  RecordingSessionCallback login, again;
  Tessor2AsyncCall loginCall{&login}, againCall{&again};
  R loginAgain = R::OK, infoInside = R::FAIL;
  login.inside = [&](const SessionCompletion &)
  {
    loginAgain = session->tokenLoginAsync(token.c_str(), &againCall);
    ITessor2UserInfo *info = nullptr;
    infoInside = user->basicUserinfo(&info);
    if (info) info->release();
  };
  ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &loginCall), R::OK);
  ASSERT_TRUE(login.waitDone(loginCall.action, kWaitMs));
  EXPECT_NE(login.completions()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(loginAgain, R::BUSY);
  EXPECT_EQ(infoInside, R::OK);
  EXPECT_TRUE(again.completions().empty());
}

TEST_F(SessionTest, releaseStopsRunningRequestsAndWaitsForThem)
{
  // Without running requests nothing is logged and nothing waits.
  {
    ITessor2Session *idle = tsCreateSession(nullptr);
    const size_t mark = SessionLog::mark();
    idle->release();
    for (const std::string &line : SessionLog::linesSince(mark))
      EXPECT_EQ(line.find("Action"), std::string::npos);
  }

  // A request the server holds is cancelled: it completes with FAIL and is not retried.
  TestGate serverGate;
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token), .gate = serverGate});
  RecordingSessionCallback held;
  Tessor2AsyncCall heldCall{&held};
  ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &heldCall), R::OK);
  ASSERT_TRUE(serverGate.waitArrived(kWaitMs));
  size_t mark = SessionLog::mark();
  releaseSession();
  EXPECT_EQ(SessionLog::count("Action 13 is active, stop it", mark), 1u);
  EXPECT_EQ(held.onlyResult(), R::FAIL);
  EXPECT_TRUE(failback.requests().empty());
  serverGate.release();
}

TEST_F(SessionTest, releaseWaitsForACallbackStillRunning)
{
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token)});
  RecordingSessionCallback cb;
  TestGate callbackGate;
  cb.hold = callbackGate;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &call), R::OK);
  ASSERT_TRUE(callbackGate.waitArrived(kWaitMs));

  const size_t mark = SessionLog::mark();
  ITessor2Session *s = session;
  session = nullptr;
  std::future<void> released = std::async(std::launch::async, [s] { s->release(); });
  // release() keeps polling while the callback holds the request.
  bool waitedTwice = false;
  for (int i = 0; i < kWaitMs / 50 && !waitedTwice; ++i)
  {
    waitedTwice = SessionLog::count("Action 13 is still active, waiting more", mark) >= 2;
    if (!waitedTwice) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool returnedEarly = released.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  callbackGate.release();
  ASSERT_EQ(released.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
  EXPECT_TRUE(waitedTwice);
  EXPECT_FALSE(returnedEarly);
  EXPECT_EQ(SessionLog::count("Action 13 is active, stop it", mark), 1u);
  EXPECT_EQ(cb.onlyResult(), R::OK);
}
