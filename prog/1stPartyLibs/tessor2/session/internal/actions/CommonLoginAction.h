// TsSession::CommonLoginAction: the base of the login kinds.
//
// A login answer goes through readLoginAnswer: a JSON answer whose "status" is "OK" logs the session
// in with the answer's login, nick, user_id, token, tags, lang and token_exp (seconds from now); any
// other status is the result (FROZEN becomes FROZEN_BRUTEFORCE when brute-force protection froze the
// account) and changes nothing. Kinds that refuse accounts tagged "psnrestricted" say so at
// construction.
#pragma once

#include "tessor2/base/TsParserVal.h"
#include "tessor2/session/internal/actions/AuthFailbackAction.h"

#include <string_view>

class TsSession::CommonLoginAction : public AuthFailbackAction
{
public:
  CommonLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback,
                    bool rejectPsnRestricted);

  // Reads the answer and completes with its result and no object.
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;

  // The result of a login answer; a successful one is stored in the session first.
  virtual Tessor2Result readLoginAnswer(std::string_view body);
  // The result of a refused login (every code but OK), given the parsed answer.
  virtual Tessor2Result adjustResult(const TsParserVal &answer, Tessor2Result code);
  // Called after a successful login has been stored.
  virtual void onLoggedIn() {}

protected:
  const bool rejectPsnRestricted_;
};
