// Opening an item's store page in the browser: the page address comes from the item information, a
// short token logs the user in on the deployment's own hosts only, and the URL opener gets exactly
// one argument.
#include "sessionFixture.h"

#include "tessor2/session/internal/TsSession.h"

#include "support/fakeOpener.h"

namespace
{
using R = Tessor2Result;

// How long a case that must open nothing waits for an opener that should not run.
constexpr int kNothingOpenedMs = 300;

std::string pageAnswer(const std::string &guid, const std::string &url)
{
  return R"({"status":"OK","items":{")" + guid + R"(":{"title":"T","url":")" + url + R"("}}})";
}
} // namespace

TEST_F(SessionTest, itemPageWithoutLoginOpensThePageAfterOneRequest)
{
  FakeOpener opener;
  const std::string page = "https://127.0.0.1:" + std::to_string(auth.port()) + "/shop/item?id=5&x=a b";
  auth.reply("/item_info.php", {.body = pageAnswer("G1", page)});
  const size_t mark = SessionLog::mark();
  ASSERT_EQ(session->getItemProc()->openItemPage("G1"), R::OK);
  EXPECT_EQ(opener.args(kWaitMs), "1\n" + page + "\n");
  EXPECT_EQ(SessionLog::count("Open in browser: " + page, mark), 1u);
  EXPECT_EQ(auth.requests().size(), 1u);
  EXPECT_EQ(auth.requests("/item_info.php")[0].params,
            (std::multimap<std::string, std::string>{{"guid", "G1"}}));
}

TEST_F(SessionTest, itemPageLogsTheUserInOnTrustedHostsOnly)
{
  logInLocally();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  const std::string stoken = SessionLog::secret("stoken");
  auth.reply("/user_stoken.php", {.body = R"({"status":"OK","stoken":")" + stoken + R"("})"});
  const std::string port = std::to_string(auth.port());
  const std::string page = "https://127.0.0.1:" + port + "/shop/item?id=5";
  auth.reply("/item_info.php", {.body = pageAnswer("g", page)});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  {
    FakeOpener opener;
    const size_t mark = SessionLog::mark();
    ASSERT_EQ(session->getItemProc()->openItemPageAsync("g", &call), R::OK);
    ASSERT_TRUE(cb.waitDone(call.action, kWaitMs));
    EXPECT_EQ(cb.onlyResult(), R::OK);
    EXPECT_EQ(cb.completions()[0].type, Tessor2ActionType::OpenItemPage);
    // Scheme and host of the page, the page itself encoded after "&ret=".
    const std::string ret = "https%3a%2f%2f127.0.0.1%3a" + port + "%2fshop%2fitem%3fid%3d5";
    EXPECT_EQ(opener.args(kWaitMs), "1\nhttps://127.0.0.1/tessor/token_login.php?stoken=" +
                                        encodedSecret(stoken) + "&ret=" + ret + "\n");
    // The log shows where the browser goes, never the short token.
    EXPECT_EQ(
        SessionLog::count(
            "Open in browser: https://127.0.0.1/tessor/token_login.php?stoken=<hidden>&ret=" + ret, mark),
        1u);
    EXPECT_EQ(auth.requests("/item_info.php").back().params,
              (std::multimap<std::string, std::string>{{"guid", "g"}, {"token", token}}));
    EXPECT_EQ(auth.requests("/user_stoken.php").back().param("token"), token);
  }
  // A page on another host, or over plain http, opens as it is and no short token is made for it.
  for (const std::string &other :
       {std::string("https://shop.example.invalid/item"), "http://127.0.0.1:" + port + "/i"})
  {
    SCOPED_TRACE(other);
    FakeOpener opener;
    auth.reply("/item_info.php", {.body = pageAnswer("g", other)});
    const size_t stokens = auth.requests("/user_stoken.php").size();
    ASSERT_EQ(session->getItemProc()->openItemPage("g"), R::OK);
    EXPECT_EQ(opener.args(kWaitMs), "1\n" + other + "\n");
    EXPECT_EQ(auth.requests("/user_stoken.php").size(), stokens);
  }
}

TEST_F(SessionTest, itemPageSecondStepFailuresStillOpenThePlainPage)
{
  logInLocally();
  const std::string page = "https://127.0.0.1:" + std::to_string(auth.port()) + "/p";
  auth.reply("/item_info.php", {.body = pageAnswer("g", page)});
  struct Case
  {
    TestHttpReply shortToken;
    R result;
    bool opens;
  };
  const Case cases[] = {
      {{.body = R"({"status":"OK"})"}, R::OK, true},
      {{.body = R"({"status":"EXPIRED"})"}, R::OK, true},
      {{.status = 500}, R::OK, true},
      {{.body = R"({"status":"PSN_RESTRICTED","stoken":"x"})"}, R::PSN_RESTRICTED, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.shortToken.body + " / " + std::to_string(c.shortToken.status));
    FakeOpener opener;
    auth.reply("/user_stoken.php", c.shortToken);
    EXPECT_EQ(session->getItemProc()->openItemPage("g"), c.result);
    EXPECT_EQ(opener.args(c.opens ? kWaitMs : kNothingOpenedMs), c.opens ? "1\n" + page + "\n" : "");
  }
}

TEST_F(SessionTest, itemPageFirstStepFailuresOpenNothing)
{
  struct Case
  {
    TestHttpReply reply;
    R result;
  };
  const Case cases[] = {
      {{.body = pageAnswer("g", "")}, R::FAIL},
      // The member must be named exactly by the guid.
      {{.body = pageAnswer("G", "https://127.0.0.1/p")}, R::FAIL},
      {{.body = R"({"status":"NOITEM"})"}, R::EMPTY},
      {{.body = "{"}, R::FAIL},
      {{.status = 404}, R::FAIL},
      // Only web addresses are handed to the opener.
      {{.body = pageAnswer("g", "file:///etc/passwd")}, R::FAIL},
      {{.body = pageAnswer("g", "javascript:alert(1)")}, R::FAIL},
      {{.body = pageAnswer("g", "--help")}, R::FAIL},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.reply.body);
    FakeOpener opener;
    auth.reply("/item_info.php", c.reply);
    EXPECT_EQ(session->getItemProc()->openItemPage("g"), c.result);
    EXPECT_EQ(opener.args(kNothingOpenedMs), "");
  }
}
