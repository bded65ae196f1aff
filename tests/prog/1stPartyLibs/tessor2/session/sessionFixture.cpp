/*
 * Sets up a session against loopback doubles and takes the process-wide settings back afterwards.
 * SetUp sets the role variables, reloads the deployment and resets the HTTP client before it
 * creates the session; TearDown releases the session first and then undoes the rest. Completions
 * reach the test through the recording callback, which stores them under a mutex and wakes the
 * waiting thread. The free helpers turn result objects and requests into plain values that tests
 * can compare.
 */
#include "sessionFixture.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/http/TsHttp.h"
#include "tessor2/session/internal/TsSession.h"

#include <chrono>
#include <cstdlib>

namespace
{
// SetUp and TearDown both walk this list, so a variable added here is set and unset together with
// the others.
const char *const kRoleVariables[] = {"VORNAK_AUTH_HOST", "VORNAK_API_HOST", "VORNAK_PACKAGE_MASTER_HOST",
                                      "VORNAK_PURCHASE_HOST", "VORNAK_WEB_HOST"};

std::string hostOf(const TestHttpServer &server)
{
  return "127.0.0.1:" + std::to_string(server.port());
}

// The HTTP client's settings as a fresh process has them.
void resetHttpClient()
{
  TsHttp &http = TsHttp::instance();
  http.setConnectTimeout(TsHttp::Settings().connectTimeout);
  http.setTotalTimeout(TsHttp::Settings().totalTimeout);
  http.setVerbose(false);
  http.setDnsServers({});
  http.setClientText("");
  http.setCaBundle("127.0.0.1", "");
}
} // namespace

void RecordingSessionCallback::onActionDone(Tessor2ActionType type, ITessor2Action *action,
                                            Tessor2Result result, void *object)
{
  const SessionCompletion c{type, action, result, object, std::this_thread::get_id()};
  // Copied before the call is recorded: once the lock is released the test may destroy this
  // object, so the wait at the end may use only the local copy.
  const std::optional<TestGate> gate = hold;
  if (inside) inside(c);
  {
    // Notified under the lock: a waiting test may destroy this object as soon as it is released.
    std::lock_guard<std::mutex> g(mutex_);
    calls_.push_back(c);
    cv_.notify_all();
  }
  if (gate) gate->arriveAndWait();
}

bool RecordingSessionCallback::waitCount(size_t count, int ms)
{
  std::unique_lock<std::mutex> g(mutex_);
  // The predicate is tested before the first sleep, so calls recorded earlier count too.
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return calls_.size() >= count; });
}

bool RecordingSessionCallback::waitDone(ITessor2Action *action, int ms)
{
  // One deadline covers both stages: if the callback takes 19000 of 20000 ms, about 1000 ms remain
  // for the polling. The action must stay alive until this returns, because it is asked
  // repeatedly.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (!waitCount(1, ms)) return false;
  // The action finishes right after its callback returns.
  while (action->isActive())
  {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<SessionCompletion> RecordingSessionCallback::completions()
{
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

Tessor2Result RecordingSessionCallback::onlyResult()
{
  std::vector<SessionCompletion> calls = completions();
  EXPECT_EQ(calls.size(), 1u);
  return calls.size() == 1 ? calls.front().result : Tessor2Result::FAIL;
}

std::string takeText(ITessor2String *s)
{
  // The explicit length keeps embedded zero bytes, and the copy is made before the release because
  // the text belongs to the object.
  std::string copy = s ? std::string(s->text(), s->length()) : std::string("<null>");
  if (s) s->release();
  return copy;
}

std::string takeBytes(ITessor2Binary *b)
{
  std::string copy = b ? std::string(reinterpret_cast<const char *>(b->data()), b->size()) : "<null>";
  if (b) b->release();
  return copy;
}

std::string encodedSecret(const std::string &secret)
{
  std::string out;
  // Only '-' needs escaping in such a secret, so "a-1" becomes "a%2d1".
  for (char c : secret)
    if (c == '-')
      out += "%2d";
    else
      out += c;
  return out;
}

PlainParts plainParts(const TestHttpRequest &r)
{
  PlainParts out;
  for (const auto &[name, part] : r.partSequence)
  {
    EXPECT_EQ(part.filename, "") << name;
    EXPECT_EQ(part.contentType, "") << name;
    out.emplace_back(name, part.content);
  }
  return out;
}

std::string loginAnswer(const std::string &token, const std::string &tags, long long tokenExp,
                        const std::string &nick, const std::string &userId)
{
  // The values are inserted without JSON escaping, so a quote or backslash in an argument would
  // break the answer. The expiry is written as a bare number.
  return R"({"status":"OK","login":"player@example.invalid","nick":")" + nick + R"(","user_id":")" + userId +
         R"(","token":")" + token + R"(","tags":")" + tags + R"(","lang":"en","token_exp":)" +
         std::to_string(tokenExp) + "}";
}

void SessionTest::SetUp()
{
  ASSERT_TRUE(ca.ok());
  ASSERT_TRUE(auth.ok());
  ASSERT_TRUE(failback.ok());
  for (const char *name : kRoleVariables) setenv(name, hostOf(auth).c_str(), 1);
  setenv("VORNAK_FAILBACK_IP", hostOf(failback).c_str(), 1);
  tsDeploymentReload();
  resetHttpClient();
  session = tsCreateSession(nullptr);
  ASSERT_NE(session, nullptr);
  const char *caPair[] = {"127.0.0.1", ca.caFile().c_str()};
  ASSERT_EQ(session->setListParam(Tessor2SessionParam::CA_BUNDLE, caPair, 2), Tessor2Result::OK);
}

void SessionTest::TearDown()
{
  releaseSession();
  resetHttpClient();
  for (const char *name : kRoleVariables) unsetenv(name);
  unsetenv("VORNAK_FAILBACK_IP");
  tsDeploymentReload();
}

void SessionTest::releaseSession()
{
  // Clearing the pointer makes a second call harmless, which TearDown relies on when a test has
  // already released the session.
  if (session) session->release();
  session = nullptr;
}

void SessionTest::logInLocally(const std::string &tags)
{
  // The cast is unchecked, so the session must exist and be a TsSession.
  static_cast<TsSession *>(session)->setLoginData("player@example.invalid", "Nick", "42",
                                                  SessionLog::secret("token"), tags, "en", 3600);
}
