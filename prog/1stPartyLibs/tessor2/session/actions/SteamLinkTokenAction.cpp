/*
 * Sends the user's token and a Steam ticket as multipart parts and delivers the token from the
 * answer as a string object, without storing it in the session.
 */
#include "tessor2/session/internal/actions/SteamLinkTokenAction.h"

#include "tessor2/session/TsSessionString.h"

bool TsSession::SteamLinkTokenAction::build(const TsRequestArgs &args)
{
  const TsSteamLinkArgs *a = std::get_if<TsSteamLinkArgs>(&args);
  if (!a) return false;
  TsHttp::Parts parts{{"token", textPart(a->token)},
                      {"code", {std::string(), a->ticket}},
                      {"app_id", textPart(std::to_string(a->appId))}};
  return post(session_.stringParam(Tessor2SessionParam::STEAM_LINK_URL), "/steam_link.php", {},
              std::move(parts));
}

void TsSession::SteamLinkTokenAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  TsJson json;
  if (!readOkAnswer(body, json)) return;
  const std::string token = json.result.findMember("token").toString();
  // An OK status is not enough: an empty token is reported as FAIL, not as an empty string object.
  if (token.empty())
  {
    complete(Tessor2Result::FAIL);
    return;
  }
  complete(Tessor2Result::OK, TsResultObject::owned(tsNewOrNull<TsSessionString>(token)));
}
