/*
 * Two payment requests: one posts a gold purchase, the other fetches a rate and leaves it in the
 * session, so that later requests can be answered without a transfer.
 */
#include "tessor2/session/internal/actions/TencentPaymentActions.h"

#include <cstdint>
#include <string>

bool TsSession::TencentBuyGoldAction::build(const TsRequestArgs &args)
{
  const TsGoldArgs *a = std::get_if<TsGoldArgs>(&args);
  if (!a) return false;
  return post(session_.stringParam(Tessor2SessionParam::TENCENT_BUY_GOLD_URL), "/purchase_gold.php",
              {{"token", a->token}, {"gold", std::to_string(static_cast<uint32_t>(a->gold))}});
}

bool TsSession::TencentPaymentConfAction::build(const TsRequestArgs &)
{
  const float cached = session_.paymentConfCache();
  // Zero or less means nothing is cached, so an answered rate of 0 is fetched again next time.
  if (cached > 0)
  {
    complete(Tessor2Result::OK, TsResultObject::cell(cached));
    // No transfer will end this action, so it sets its own done event, and only after complete().
    finish();
    return true;
  }
  return getUrl(session_.stringParam(Tessor2SessionParam::TENCENT_PAYMENT_CONF_URL), "/payment_conf.php");
}

void TsSession::TencentPaymentConfAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  if (!readOkAnswer(body, json)) return;
  const float rate = static_cast<float>(json.result.findMember("itc_quints").getFloat());
  session_.setPaymentConfCache(rate);
  complete(Tessor2Result::OK, TsResultObject::cell(rate));
}
