#include "tessor2/session/internal/actions/GetTwoStepCodeAction.h"

#include "tessor2/base/TsJson.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/session/TsSessionString.h"

namespace
{
// The service may take its time to send the code: connect, transfer and low-speed time, seconds.
constexpr int kTwoStepCodeTimeout = 60;
} // namespace

bool TsSession::GetTwoStepCodeAction::build(const TsRequestArgs &)
{
  const LoginState state = session_.loginState();
  if (!state.twoStepPending) return false;
  const std::string url = session_.stringParam(Tessor2SessionParam::TWO_STEP_CODE_URL);
  tsLog("requestId = %s", state.twoStepRequestId.c_str());
  tsLog("userId = %s", state.twoStepUserId.c_str());
  tsLog("login url = %s", url.c_str());
  const TsHttp::Fields fields{{"requestId", state.twoStepRequestId}, {"userId", state.twoStepUserId}};
  TsHttp &http = session_.http();
  return startRequest(
      [&](IHttpCallback *cb)
      { return http.getEx(url, fields, kTwoStepCodeTimeout, kTwoStepCodeTimeout, kTwoStepCodeTimeout, cb); });
}

void TsSession::GetTwoStepCodeAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  // This answer carries no "status": the message is the whole result.
  TsJson json;
  if (!json.parse(body.data(), body.size()) || !json.result.hasMember("Message"))
  {
    complete(Tessor2Result::FAIL);
    return;
  }
  const std::string message = json.result.findMember("Message").toString();
  tsLog("%s", message.c_str());
  complete(Tessor2Result::OK, TsResultObject::owned(tsNewOrNull<TsSessionString>(message)));
}
