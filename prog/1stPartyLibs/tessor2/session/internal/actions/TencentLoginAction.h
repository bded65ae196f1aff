// TsSession::TencentLoginAction: login through the running Tencent client.
//
// The build asks the client's proxy library (tsTencentProxy.h; loaded on the first Tencent login,
// from the deployment's "tencent_proxy_library", and kept until the program ends; a failed load is
// tried again by the next login) for the user's QQ id and sign, the optional cyber-cafe sign, the
// AppData text and the login server. It stores the AppData in the session, points the session's
// login, token-login, gold-purchase and payment-configuration addresses at
// https://<server>[:port]/... (the port only when it is not 443), and POSTs multipart "qq_id"
// (unsigned decimal), "qq_sign" and, when there is one, "qq_nc_sign" to <server>/login.php. The
// answer is a login answer; accounts tagged "psnrestricted" are accepted. There is no failback
// retry: the login server is the client's choice.
//
// A failure before the request reports once, with its code: TENCENT_CLIENT_DLL_LOST when the
// library cannot be loaded, TENCENT_CLIENT_NOT_RUNNING when the proxy cannot be initialised, FAIL
// when there is no proxy object, no login information, an empty server list, or a server name or
// port that is not usable (the synchronous call returns the code, the asynchronous one returns OK
// and its callback gets it, on the calling thread).
#pragma once

#include "tessor2/session/internal/actions/CommonLoginAction.h"

#include <string>

class ITsTenProxy;

class TsSession::TencentLoginAction final : public CommonLoginAction
{
public:
  TencentLoginAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  // Takes no arguments.
  bool build(const TsRequestArgs &args) override;

private:
  // The steps with the proxy object: OK once the request has started; otherwise the code of the
  // failure, where started tells whether it was the request that could not be started.
  Tessor2Result buildWith(ITsTenProxy &proxy, bool &requestFailed);
  // Completes with the code of a failure before the request and finishes; true (the build has
  // reported).
  bool failLocally(Tessor2Result code);
};
