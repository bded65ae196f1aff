/*
 * Turns a login answer into session state: onDone() passes the body to readLoginAnswer(), which
 * stores the user's data and returns the code that completes the action.
 */
#include "tessor2/session/internal/actions/CommonLoginAction.h"

#include "tessor2/base/TsJson.h"
#include "tessor2/base/tsString.h"
#include "tessor2/session/internal/tsAnswer.h"

TsSession::CommonLoginAction::CommonLoginAction(TsSession &session, TsSessionKind kind,
                                                ITessor2SessionCB *callback, bool rejectPsnRestricted)
    : AuthFailbackAction(session, kind, callback), rejectPsnRestricted_(rejectPsnRestricted)
{
}

void TsSession::CommonLoginAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  complete(readLoginAnswer(tsAnswerText(body)));
}

Tessor2Result TsSession::CommonLoginAction::readLoginAnswer(std::string_view body)
{
  TsJson json;
  Tessor2Result code = tsReadJsonAnswer(body, json);
  // The parsed answer goes along with the code, because adjustResult() looks into it to choose the
  // final result.
  if (code != Tessor2Result::OK) return adjustResult(json.result, code);
  const TsParserVal &answer = json.result;
  std::string tags = answer.findMember("tags").toString();
  // Tested before setLoginData(), so a refused account leaves the stored login data as it was. The
  // tag must match whole: "a,psnrestricted" is refused, "psnrestricted2" is not.
  if (rejectPsnRestricted_ && tsSplitToSet(tags, ',').count("psnrestricted"))
    return Tessor2Result::PSN_RESTRICTED;
  session_.setLoginData(answer.findMember("login").toString(), answer.findMember("nick").toString(),
                        answer.findMember("user_id").toString(), answer.findMember("token").toString(),
                        std::move(tags), answer.findMember("lang").toString(),
                        answer.findMember("token_exp").getInt());
  // Runs once the login data is stored and before onDone() completes the action.
  onLoggedIn();
  return Tessor2Result::OK;
}

Tessor2Result TsSession::CommonLoginAction::adjustResult(const TsParserVal &answer, Tessor2Result code)
{
  return tsAdjustFrozenResult(answer, code);
}
