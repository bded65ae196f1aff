#include "tessor2/session/internal/actions/LoginAction.h"

#include "tessor2/base/TsJson.h"
#include "tessor2/base/tsClientId.h"
#include "tessor2/base/tsLog.h"

TsSession::LoginAction::LoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback)
    : CommonLoginAction(session, kind, callback, true)
{
}

bool TsSession::LoginAction::build(const TsRequestArgs &args)
{
  const TsLoginArgs *a = std::get_if<TsLoginArgs>(&args);
  if (!a) return false;
  // A new login ends the two-step login of an earlier one; its own answer may start another.
  session_.setTwoStepData(false, std::string(), std::string());
  TsHttp::Fields fields{{"login", a->login}, {"password", a->password}, {"v", "2"}};
  if (a->sendClientId) fields["client"] = tsGetClientId();
  return post(session_.stringParam(Tessor2SessionParam::LOGIN_URL), "/login.php", std::move(fields));
}

Tessor2Result TsSession::LoginAction::readLoginAnswer(std::string_view body)
{
  TsJson json;
  if (json.parse(body))
  {
    const TsParserVal &answer = json.result;
    const Tessor2Result code =
        tsResultFromJsonStatus(answer.findMember("status").toString(), Tessor2Result::FAIL);
    const std::string userId = answer.findMember("userId").toString();
    const std::string requestId = answer.findMember("requestId").toString();
    tsLog("userId %s", userId.c_str());
    tsLog("2step requestId %s", requestId.c_str());
    // Both ids are needed to ask for the code; an answer lacking one leaves no two-step login.
    if (code == Tessor2Result::TWO_STEP_AUTH && answer.hasMember("userId") && answer.hasMember("requestId"))
      session_.setTwoStepData(true, requestId, userId);
  }
  return CommonLoginAction::readLoginAnswer(body);
}
