// Test support of the session: a session whose service roles point at loopback HTTPS doubles, and a
// recording completion callback.
//
//   TEST_F(SessionTest, x) {
//     auth.reply("/login_token.php", {.body = loginAnswer(token)});
//     RecordingSessionCallback cb;
//     Tessor2AsyncCall call{&cb};
//     ASSERT_EQ(session->tokenLoginAsync(token.c_str(), &call), Tessor2Result::OK);
//     ASSERT_TRUE(cb.waitCount(1, kWaitMs));
//   }
#pragma once

#include "tessor2/session/ITessor2Session.h"

#include "support/net/TestCa.h"
#include "support/net/TestHttpServer.h"

#include "resultPrinter.h"
#include "sessionLog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Every wait of a test is bounded by this (a regression fails instead of hanging).
constexpr int kWaitMs = 20000;

// One onActionDone call.
struct SessionCompletion
{
  Tessor2ActionType type;
  ITessor2Action *action;
  Tessor2Result result;
  void *object;
  std::thread::id thread;
};

// An ITessor2SessionCB that records every call. A hook runs inside the callback (before the call is
// recorded); a hold gate keeps the callback from returning until the test releases it. Once a call
// is recorded the callback no longer touches the recorder, so a test may destroy it right after
// waitCount().
class RecordingSessionCallback final : public ITessor2SessionCB
{
public:
  std::function<void(const SessionCompletion &)> inside;
  std::optional<TestGate> hold;

  void onActionDone(Tessor2ActionType type, ITessor2Action *action, Tessor2Result result,
                    void *object) override;

  // True once count calls have been recorded (within ms).
  bool waitCount(size_t count, int ms);
  // True once the action has reported and finished (within ms).
  bool waitDone(ITessor2Action *action, int ms);
  std::vector<SessionCompletion> completions();
  // The result of the only call so far (FAIL and a test failure when there is not exactly one).
  Tessor2Result onlyResult();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SessionCompletion> calls_;
};

// The text of a result string, which is released; "<null>" for none.
std::string takeText(ITessor2String *s);
// The bytes of a result block, which is released; "<null>" for none.
std::string takeBytes(ITessor2Binary *b);

// The form encoding of a secret made by SessionLog::secret (letters, digits and '-' only).
std::string encodedSecret(const std::string &secret);

// A multipart request's parts as (name, content) in the order they came on the wire, each checked to
// be a plain field (no file name, no content type).
using PlainParts = std::vector<std::pair<std::string, std::string>>;
PlainParts plainParts(const TestHttpRequest &r);

// A JSON login answer "OK" with the given token and fields.
std::string loginAnswer(const std::string &token, const std::string &tags = "a,b", long long tokenExp = 3600,
                        const std::string &nick = "Nick", const std::string &userId = "42");

// A session created with tsCreateSession whose authentication, API and package-master roles are the
// HTTPS double `auth` and whose failback address is the HTTPS double `failback`; the test CA is set
// for 127.0.0.1 through the session's own CA setting. The process-wide HTTP client's settings are
// put back afterwards.
class SessionTest : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  // Releases the session now (TearDown then does nothing).
  void releaseSession();
  // Stores a login state as a successful login answer would (user id 42, nick "Nick", a secret
  // token, the tags), without a request.
  void logInLocally(const std::string &tags = "a,b");

  // The requests both doubles received.
  size_t requestCount() const { return auth.requests().size() + failback.requests().size(); }

  const TestCa &ca = TestCa::shared();
  TestHttpServer auth{ca};
  TestHttpServer failback{ca};
  ITessor2Session *session = nullptr;
};
