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
