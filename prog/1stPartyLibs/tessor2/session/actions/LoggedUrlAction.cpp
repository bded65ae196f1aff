#include "tessor2/session/internal/actions/LoggedUrlAction.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/session/TsSessionString.h"
#include "tessor2/session/internal/tsAnswer.h"
#include "tessor2/session/internal/tsTrustedSite.h"

#include <string_view>

namespace
{
// Scheme and host of the logged-in address: the web site's, with the host taken from the base text
// when given, else from the target when it has a scheme.
std::string loggedUrlSite(const std::string &target, const std::string &base)
{
  std::string site = std::string(kTsTrustedScheme) + tsDeploymentValue(TsDeployRole::WebSite);
  if (!base.empty())
    tsUrlSetHost(site, base);
  else if (!tsUrlGetScheme(target).empty())
    tsUrlSetHost(site, tsUrlGetHost(target));
  return site;
}
} // namespace

bool TsSession::LoggedUrlAction::build(const TsRequestArgs &args)
{
  const TsLoggedUrlArgs *a = std::get_if<TsLoggedUrlArgs>(&args);
  if (!a) return false;
  site_ = loggedUrlSite(a->url, a->baseUrl);
  target_ = a->url;
  if (!tsIsTrustedSite(site_))
  {
    // The short token would log the user in wherever it is sent: other hosts get the target as it
    // is, and no short token is made for them.
    tsLog("The logged-in address is not on a trusted web host: the target is given without a short token");
    complete(Tessor2Result::OK, TsResultObject::owned(tsNewOrNull<TsSessionString>(target_)));
    finish();
    return true;
  }
  const std::string url = session_.stringParam(Tessor2SessionParam::SHORT_TOKEN_URL);
  TsHttp &http = session_.http();
  return startRequest([&](IHttpCallback *cb) { return http.post(url, {{"token", a->token}}, cb); });
}

void TsSession::LoggedUrlAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  std::string stoken;
  const Tessor2Result code = tsReadShortToken(tsAnswerText(body), stoken);
  if (code != Tessor2Result::OK)
  {
    complete(code);
    return;
  }
  std::string url = site_;
  tsUrlAppend(url, "/tessor/token_login.php?stoken=" + tsUrlEncode(stoken) + "&ret=" + tsUrlEncode(target_));
  complete(code, TsResultObject::owned(tsNewOrNull<TsSessionString>(url)));
}
