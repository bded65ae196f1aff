/*
 * Looks up an item's page address and opens it in the browser, logged in when possible. The action
 * makes up to two requests, first the item info and then the short token, and phase_ tells
 * onDone() and onError() which one is reporting. guid_, token_ and page_ carry the state from one
 * to the next. Without a token, or for a page on an untrusted site, the second request is skipped
 * and the plain address opens.
 */
#include "tessor2/session/internal/actions/OpenItemPageAction.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/session/internal/tsAnswer.h"
#include "tessor2/session/internal/tsOpenUrl.h"
#include "tessor2/session/internal/tsStoreAddress.h"
#include "tessor2/session/internal/tsTrustedSite.h"

namespace
{
// The logged-in address of a page: the page's origin, the login path, and both values encoded.
std::string loggedInAddress(const std::string &page, const std::string &stoken)
{
  // stoken goes in as given, so the caller must encode it; the page is encoded here.
  return tsUrlJoin(tsUrlGetOrigin(page),
                   "/tessor/token_login.php?stoken=" + stoken + "&ret=" + tsUrlEncode(page));
}
} // namespace

bool TsSession::OpenItemPageAction::build(const TsRequestArgs &args)
{
  const TsItemArgs *a = std::get_if<TsItemArgs>(&args);
  if (!a) return false;
  guid_ = a->guid;
  token_ = a->token;
  TsHttp::Fields fields{{"guid", guid_}};
  if (!token_.empty()) fields["token"] = token_;
  return postForm(tsStoreAddress(TsDeployRole::Api, "/item_info.php"), fields);
}

void TsSession::OpenItemPageAction::onDone(const std::string &, const std::vector<uint8_t> &body)
{
  if (phase_ == PAGE)
    pageAnswer(body);
  else
    shortTokenAnswer(body);
}

void TsSession::OpenItemPageAction::onError(const std::string &url, int code)
{
  // A failed item info request leaves no page to open, and a cancelled action must not open one.
  if (phase_ == PAGE || isCancelled())
  {
    AsyncHttpAction::onError(url, code);
    return;
  }
  // Without a short token the page still opens, just not logged in.
  open(page_, page_);
}

void TsSession::OpenItemPageAction::pageAnswer(const std::vector<uint8_t> &body)
{
  TsJson json;
  if (!readOkAnswer(body, json)) return;
  page_ = json.result.findMember("items").findMember(guid_).findMember("url").toString();
  if (page_.empty() || !tsIsWebAddress(page_))
  {
    if (!page_.empty()) tsLog("Item page of %s is not a web address; not opened", guid_.c_str());
    complete(Tessor2Result::FAIL);
    return;
  }
  if (token_.empty() || !tsIsTrustedSite(page_))
  {
    open(page_, page_);
    return;
  }
  // The phase changes before the request starts, since its answer may arrive before postForm()
  // returns.
  phase_ = SHORT_TOKEN;
  const std::string url = session_.stringParam(Tessor2SessionParam::SHORT_TOKEN_URL);
  if (!postForm(url, {{"token", token_}})) complete(Tessor2Result::FAIL);
}

void TsSession::OpenItemPageAction::shortTokenAnswer(const std::vector<uint8_t> &body)
{
  std::string stoken;
  const Tessor2Result code = tsReadShortToken(tsAnswerText(body), stoken);
  // Of the answer codes, only this one keeps the page closed; other failures open it without a
  // login.
  if (code == Tessor2Result::PSN_RESTRICTED)
  {
    complete(code);
    return;
  }
  if (code != Tessor2Result::OK)
  {
    open(page_, page_);
    return;
  }
  // The second address is only for the log and hides the short token.
  open(loggedInAddress(page_, tsUrlEncode(stoken)), loggedInAddress(page_, "<hidden>"));
}

void TsSession::OpenItemPageAction::open(const std::string &address, const std::string &logged)
{
  tsLog("Open in browser: %s", logged.c_str());
  complete(tsOpenWebAddress(address) ? Tessor2Result::OK : Tessor2Result::FAIL);
}
