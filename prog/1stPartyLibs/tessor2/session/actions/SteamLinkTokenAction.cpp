#include "tessor2/session/internal/actions/SteamLinkTokenAction.h"

#include "tessor2/session/TsSessionString.h"
#include "tessor2/session/internal/tsAnswer.h"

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
  const Tessor2Result code = tsReadJsonAnswer(tsAnswerText(body), json);
  if (code != Tessor2Result::OK)
  {
    complete(code);
    return;
  }
  const std::string token = json.result.findMember("token").toString();
  if (token.empty())
  {
    complete(Tessor2Result::FAIL);
    return;
  }
  complete(code, TsResultObject::owned(tsNewOrNull<TsSessionString>(token)));
}
