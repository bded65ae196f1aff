// TsSession::SteamLinkTokenAction: links a Steam ticket to the logged-in account.
//
// POSTs multipart "app_id" (signed decimal), "code" (the ticket's bytes) and "token" (the session's)
// to the Steam link address (failback path "/steam_link.php"). An answer "OK" with a non-empty
// "token" hands that token out as a TsSessionString; without one the result is FAIL. The session's
// own token and login state stay as they are: the caller decides what the new token is for.
#pragma once

#include "tessor2/session/internal/actions/AuthFailbackAction.h"

class TsSession::SteamLinkTokenAction final : public AuthFailbackAction
{
public:
  using AuthFailbackAction::AuthFailbackAction;

  // Takes TsSteamLinkArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
};
