// The logins through outside platforms that answer like every login (CommonLoginAction) and accept
// accounts tagged "psnrestricted":
//   PsnLoginAction:   url-encoded "code", "title_id", "issuer" (signed decimal), "lang" to the PSN login
//                     address (failback path "/login_psn.php"), with the session's own time-outs;
//   SteamLoginAction: multipart "app_id" (signed decimal), "code" (the ticket's bytes as they are),
//                     "lang", "nick", "token" to the Steam login address ("/login_steam.php");
//   DmmLoginAction:   url-encoded "app_id", "dmm_id", "dmm_token", "token" to the DMM login address
//                     ("/login_dmm.php").
// The "token" of Steam and DMM is the session's token when the caller asked to send it, else empty.
#pragma once

#include "tessor2/session/internal/actions/CommonLoginAction.h"

class TsSession::PsnLoginAction final : public CommonLoginAction
{
public:
  PsnLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  // Takes TsPsnLoginArgs.
  bool build(const TsRequestArgs &args) override;
};

class TsSession::SteamLoginAction final : public CommonLoginAction
{
public:
  SteamLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  // Takes TsSteamLoginArgs.
  bool build(const TsRequestArgs &args) override;
};

class TsSession::DmmLoginAction final : public CommonLoginAction
{
public:
  DmmLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  // Takes TsDmmLoginArgs.
  bool build(const TsRequestArgs &args) override;
};
