// TsSession::StokenLoginAction: login by a short token.
//
// POSTs "stoken" to the short token login address; the answer is a login answer. A failed transfer
// is sent once more, with the same short token, to "/login_stoken.php" at the failback address, as
// the other logins are. Accounts tagged "psnrestricted" are accepted.
#pragma once

#include "tessor2/session/internal/actions/CommonLoginAction.h"

class TsSession::StokenLoginAction final : public CommonLoginAction
{
public:
  StokenLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  // Takes TsTokenArgs holding the short token.
  bool build(const TsRequestArgs &args) override;
};
