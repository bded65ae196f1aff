// TsSession::LoggedUrlAction: a browser address that opens a target page already logged in.
//
// The address is the web site's "/tessor/token_login.php?stoken=<short token>&ret=<target>", both
// values form-encoded, on the host of the given base text, else the target's host (when the target
// has a scheme), else the web site's own host; the scheme is always https. The short token is asked
// for with the session's "token" at the short token address, and is put only into addresses for
// the deployment's trusted web hosts (tsDeploymentIsTrustedWebHost): for any other host no short
// token is asked for and the result is the target itself, given at once (the callback then runs on
// the calling thread, before the operation returns).
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

#include <string>

class TsSession::LoggedUrlAction final : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;

  // Takes TsLoggedUrlArgs.
  bool build(const TsRequestArgs &args) override;
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;

private:
  // Written by the build before the request starts.
  std::string site_; // scheme and host the address goes to
  std::string target_;
};
