// Payments of accounts that came in through the Tencent client: gold purchases and the payment
// configuration, whose first positive rate is kept for the session's life.
#include "sessionFixture.h"

#include "tessor2/session/internal/TsSession.h"

namespace
{
using R = Tessor2Result;
} // namespace

TEST_F(SessionTest, goldPurchaseSendsTheAmountUnsignedAndRetriesAtTheFailback)
{
  logInLocally();
  const std::string token = static_cast<TsSession *>(session)->loginState().token;
  // The address is stored, though the setter reports it as refused.
  EXPECT_EQ(session->setStringParam(Tessor2SessionParam::TENCENT_BUY_GOLD_URL, auth.url("/gold").c_str()),
            R::WRONG_PARAMETER);
  auth.reply("/gold", {.body = R"({"status":"OK"})"});
  ITessor2ItemProc *items = session->getItemProc();
  EXPECT_EQ(items->tencentBuyGold(-1), R::OK);
  EXPECT_EQ(auth.requests("/gold").back().params,
            (std::multimap<std::string, std::string>{{"gold", "4294967295"}, {"token", token}}));
  auth.reply("/gold", {.status = 503});
  failback.reply("/purchase_gold.php", {.body = R"({"status":"NOMONEY"})"});
  EXPECT_EQ(items->tencentBuyGold(25), R::NO_MONEY);
  ASSERT_EQ(failback.requests("/purchase_gold.php").size(), 1u);
  EXPECT_EQ(failback.requests("/purchase_gold.php")[0].param("gold"), "25");
}

TEST_F(SessionTest, paymentConfigurationIsCachedOncePositive)
{
  session->setStringParam(Tessor2SessionParam::TENCENT_PAYMENT_CONF_URL, auth.url("/conf").c_str());
  ITessor2ItemProc *items = session->getItemProc();
  struct Case
  {
    std::string body;
    R result;
    float rate;
  };
  // No rate, a refused answer and an unreadable one are never cached: each call asks again.
  const Case cases[] = {
      {R"({"status":"OK"})", R::OK, 0.0f},
      {R"({"status":"BADTOKEN","itc_quints":3})", R::FAIL, -1.0f},
      {"x", R::FAIL, -1.0f},
      {R"({"status":"OK","itc_quints":0.25})", R::OK, 0.25f},
  };
  size_t sent = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.body);
    auth.reply("/conf", {.body = c.body});
    float rate = -1;
    EXPECT_EQ(items->tencentPaymentConf(&rate), c.result);
    EXPECT_FLOAT_EQ(rate, c.rate);
    ASSERT_EQ(auth.requests("/conf").size(), ++sent);
    EXPECT_EQ(auth.requests("/conf").back().method, "GET");
  }
  // From now on the cached rate answers at once, on the calling thread, without a request.
  auth.reply("/conf", {.body = R"({"status":"OK","itc_quints":9})"});
  RecordingSessionCallback cb;
  Tessor2AsyncCall call{&cb};
  ASSERT_EQ(items->tencentPaymentConfAsync(&call), R::OK);
  ASSERT_EQ(cb.completions().size(), 1u);
  EXPECT_EQ(cb.completions()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(cb.completions()[0].result, R::OK);
  EXPECT_FLOAT_EQ(*static_cast<const float *>(cb.completions()[0].object), 0.25f);
  float rate = 0;
  EXPECT_EQ(items->tencentPaymentConf(&rate), R::OK);
  EXPECT_FLOAT_EQ(rate, 0.25f);
  EXPECT_EQ(auth.requests("/conf").size(), sent);

  // A failed transfer is asked once more at the failback address.
  ITessor2Session *other = tsCreateSession(nullptr);
  other->setStringParam(Tessor2SessionParam::TENCENT_PAYMENT_CONF_URL, auth.url("/down").c_str());
  auth.reply("/down", {.status = 502});
  failback.reply("/payment_conf.php", {.body = R"({"status":"OK","itc_quints":"1.5"})"});
  EXPECT_EQ(other->getItemProc()->tencentPaymentConf(&rate), R::OK);
  EXPECT_FLOAT_EQ(rate, 1.5f);
  EXPECT_EQ(failback.requests("/payment_conf.php").size(), 1u);
  other->release();
}
