// TsSession::OpenItemPageAction: opens a store item's page in the user's browser, logged in when
// possible.
//
// 1. POSTs "guid" (and "token" when logged in) to the API host's "/item_info.php"; the page is
//    "items" -> <the guid, exactly> -> "url". A failed transfer, a status other than "OK" or an empty
//    page address ends the request with its code (FAIL for the latter) and opens nothing; so does a
//    page that is not an http or https address.
// 2. Without a token, or when the page is not on one of the deployment's trusted web hosts over
//    https (tsIsTrustedSite), the page itself is opened. Otherwise a short token is asked for with the
//    session's token at the short-token address, and the page is opened through
//    <page origin>/tessor/token_login.php?stoken=<short token>&ret=<page>, both values
//    form-encoded. An answer "PSN_RESTRICTED" ends the request with that code and opens nothing;
//    any other failure of the second step opens the page itself.
// Opening logs "Open in browser: %s" with the address, its short token masked, and ends the request
// with OK once the URL opener has started (whether the browser then shows the page is not known),
// FAIL when it could not be started. A cancelled request opens nothing.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

#include <atomic>
#include <string>

class TsSession::OpenItemPageAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsItemArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;
  void onError(const std::string &url, int code) override;

private:
  // The answer of the first request.
  void pageAnswer(const std::vector<uint8_t> &body);
  // The answer of the short-token request.
  void shortTokenAnswer(const std::vector<uint8_t> &body);
  // Opens the address (shown in the log as logged, the short token masked) and completes.
  void open(const std::string &address, const std::string &logged);

  enum Phase
  {
    PAGE,        // waiting for the item information
    SHORT_TOKEN, // waiting for the short token
  };
  std::atomic<int> phase_{PAGE};
  // Written by the build, and by the first answer before the second request starts.
  std::string guid_;
  std::string token_;
  std::string page_;
};
