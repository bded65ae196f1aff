/*
 * Builds the login requests for PSN, Steam and DMM accounts. Each build() hands its address, its
 * failback path and its own values to post(), and the inherited code sends them, retries and reads
 * the answer. All three pass false for rejectPsnRestricted, so the "psnrestricted" tag does not
 * stop these logins.
 */
#include "tessor2/session/internal/actions/PlatformLoginActions.h"

#include <string>

TsSession::PsnLoginAction::PsnLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback)
    : CommonLoginAction(session, kind, callback, false)
{
}

bool TsSession::PsnLoginAction::build(const TsRequestArgs &args)
{
  const TsPsnLoginArgs *a = std::get_if<TsPsnLoginArgs>(&args);
  if (!a) return false;
  // Must come before post(), which sends the first request at once with these timeouts.
  setFirstTimeouts(a->connectTimeout, a->totalTimeout);
  return post(session_.stringParam(Tessor2SessionParam::PSN_LOGIN_URL), "/login_psn.php",
              {{"code", a->code},
               {"title_id", a->titleId},
               {"issuer", std::to_string(a->issuer)},
               {"lang", a->lang}});
}

TsSession::SteamLoginAction::SteamLoginAction(TsSession &session, TsSessionKind kind,
                                              ITessor2SessionCB *callback)
    : CommonLoginAction(session, kind, callback, false)
{
}

bool TsSession::SteamLoginAction::build(const TsRequestArgs &args)
{
  const TsSteamLoginArgs *a = std::get_if<TsSteamLoginArgs>(&args);
  if (!a) return false;
  // The ticket is passed on unconverted, while textPart() turns the texts and the number into byte
  // parts.
  TsHttp::Parts parts{{"token", textPart(a->token)},
                      {"code", {std::string(), a->ticket}},
                      {"app_id", textPart(std::to_string(a->appId))},
                      {"lang", textPart(a->lang)},
                      {"nick", textPart(a->nick)}};
  // The fields stay empty: send() chooses postMultipart() because parts is not empty, and would
  // ignore them.
  return post(session_.stringParam(Tessor2SessionParam::STEAM_LOGIN_URL), "/login_steam.php", {},
              std::move(parts));
}

TsSession::DmmLoginAction::DmmLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback)
    : CommonLoginAction(session, kind, callback, false)
{
}

bool TsSession::DmmLoginAction::build(const TsRequestArgs &args)
{
  const TsDmmLoginArgs *a = std::get_if<TsDmmLoginArgs>(&args);
  if (!a) return false;
  return post(session_.stringParam(Tessor2SessionParam::DMM_LOGIN_URL), "/login_dmm.php",
              {{"token", a->token}, {"dmm_id", a->dmmId}, {"dmm_token", a->dmmToken}, {"app_id", a->appId}});
}
