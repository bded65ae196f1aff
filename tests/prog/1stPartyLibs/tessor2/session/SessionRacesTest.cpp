// Races of the call protocol, run many times (and under ThreadSanitizer in CI): a synchronous caller
// reading its finished request while other threads start requests; a failback retry finishing
// before the first request's last report; cancels racing the start of a transfer; settings written
// while transfers run; release() racing completions.
#include "sessionFixture.h"

#include "tessor2/session/internal/TsSession.h"

#include <atomic>
#include <thread>

namespace
{
using P = Tessor2SessionParam;
using R = Tessor2Result;
} // namespace

TEST_F(SessionTest, syncCallerKeepsItsFinishedRequestWhileOthersStartRequests)
{
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token)});
  ASSERT_EQ(session->tokenLogin(token.c_str()), R::OK);

  // Every start removes finished requests; the synchronous caller's finished one must survive
  // until it has read it.
  std::atomic<bool> stop{false};
  std::atomic<int> starts{0};
  std::thread starter(
      [&]
      {
        Tessor2AsyncCall silent{};
        while (!stop)
        {
          session->getUserProc()->basicUserinfoAsync(&silent);
          ++starts;
        }
      });
  int ok = 0;
  for (int i = 0; i < 30; ++i) ok += session->tokenLogin(token.c_str()) == R::OK;
  stop = true;
  starter.join();
  EXPECT_EQ(ok, 30);
  EXPECT_GT(starts.load(), 0);
}

TEST_F(SessionTest, failbackRetryNeverOutlivesItsRequest)
{
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.status = 503});
  failback.reply("/login_token.php", {.body = loginAnswer(token)});
  for (int i = 0; i < 20; ++i)
  {
    RecordingSessionCallback cb;
    Tessor2AsyncCall call{&cb};
    ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &call), R::OK);
    ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
    EXPECT_EQ(cb.onlyResult(), R::OK);
    // A new start may destroy the finished action at once: nothing of it may still be reported.
    ITessor2UserInfo *info = nullptr;
    ASSERT_EQ(session->getUserProc()->basicUserinfo(&info), R::OK);
    info->release();
  }
  EXPECT_EQ(failback.requests().size(), 20u);
}

TEST_F(SessionTest, cancelRacingTheTransferAlwaysReportsOnceWithoutRetry)
{
  TestGate never;
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token), .gate = never});
  failback.reply("/login_token.php", {.body = loginAnswer(token)});
  // Several sessions in parallel, each cancelling right after the start: some cancels land before
  // the transfer begins, others during it.
  constexpr int kSessions = 4, kRounds = 5;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0}, reports{0};
  for (int t = 0; t < kSessions; ++t)
    threads.emplace_back(
        [&]
        {
          ITessor2Session *s = tsCreateSession(nullptr);
          for (int i = 0; i < kRounds; ++i)
          {
            RecordingSessionCallback cb;
            Tessor2AsyncCall call{&cb};
            if (s->tokenLoginAsync(token.c_str(), &call) != R::OK) continue;
            call.action->cancel();
            if (!cb.waitDone(call.action, kWaitMs)) continue;
            reports += int(cb.completions().size());
            failures += cb.completions()[0].result == R::FAIL;
          }
          s->release();
        });
  for (std::thread &t : threads) t.join();
  never.release();
  EXPECT_EQ(reports.load(), kSessions * kRounds);
  EXPECT_EQ(failures.load(), kSessions * kRounds);
  EXPECT_TRUE(failback.requests().empty());
}

TEST_F(SessionTest, settingsWrittenWhileTransfersRun)
{
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token)});
  const std::string url = static_cast<TsSession *>(session)->stringParam(P::TOKEN_LOGIN_URL);
  std::atomic<bool> stop{false};
  std::thread writer(
      [&]
      {
        const char *caPair[] = {"127.0.0.1", ca.caFile().c_str()};
        const char *dns[] = {"127.0.0.9:5353"};
        for (int i = 0; !stop; ++i)
        {
          session->setIntParam(P::CONNECT_TIMEOUT, 10 + i % 5);
          session->setIntParam(P::SESSION_TOTAL_TIMEOUT, i % 7);
          session->setIntParam(P::FAILBACK, i % 2);
          session->setStringParam(P::TOKEN_LOGIN_URL, url.c_str());
          session->setListParam(P::CA_BUNDLE, caPair, 2);
          session->setListParam(P::DNS_SERVERS, dns, 0);
          session->setStringParam(P::FAILBACK_IP, nullptr);
          session->getState();
          if (ITessor2String *t = session->getToken()) t->release();
        }
      });
  int ok = 0;
  for (int i = 0; i < 15; ++i) ok += session->tokenLogin(token.c_str()) == R::OK;
  stop = true;
  writer.join();
  EXPECT_EQ(ok, 15);
}

TEST_F(SessionTest, releaseRacingCompletionsReportsEachRequestOnce)
{
  const std::string token = SessionLog::secret("token");
  auth.reply("/login_token.php", {.body = loginAnswer(token)});
  for (int i = 0; i < 20; ++i)
  {
    ITessor2Session *s = tsCreateSession(nullptr);
    RecordingSessionCallback cb;
    Tessor2AsyncCall call{&cb};
    ASSERT_EQ(s->tokenLoginAsync(token.c_str(), &call), R::OK);
    // Sometimes the answer is there already, sometimes release() cancels the transfer.
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i));
    s->release();
    EXPECT_EQ(cb.completions().size(), 1u);
  }
}
