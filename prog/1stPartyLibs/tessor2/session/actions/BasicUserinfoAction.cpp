#include "tessor2/session/internal/actions/BasicUserinfoAction.h"

#include "tessor2/session/TsBasicUserInfo.h"
#include "tessor2/session/internal/tsNewOrNull.h"

bool TsSession::BasicUserinfoAction::build(const TsRequestArgs &)
{
  // One copy under the session lock, so a login answer stored meanwhile is seen whole or not at all.
  const LoginState state = session_.loginState();
  complete(Tessor2Result::OK, TsResultObject::owned(tsNewOrNull<TsBasicUserInfo>(state.userId, state.nick,
                                                                                 state.token, state.tags)));
  finish();
  return true;
}
