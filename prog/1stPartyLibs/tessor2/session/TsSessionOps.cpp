// The request operations of ITessor2Session: argument checks, conversions and the start of the
// request kind.
#include "tessor2/session/internal/TsSession.h"
#include "tessor2/session/internal/tsSessionArgs.h"
#include "tessor2/session/internal/tsSessionKinds.h"

using K = TsSessionKind;
using R = Tessor2Result;

// Guards the asynchronous forms. start reads a null record as a synchronous request, so without
// this test a forgotten record would block the caller until the action finished, and its object
// would be lost.
Tessor2Result TsSession::startAsync(TsSessionKind kind, Tessor2AsyncCall *record, const TsRequestArgs &args)
{
  if (!record) return R::WRONG_PARAMETER;
  return start(kind, record, args);
}

// Blocks until the login action has finished and returns its result. Login has its own slot, so a
// second plain login during the first gets BUSY, while the other login kinds are not held up by
// it.
Tessor2Result TsSession::login(const char *login, const char *password, bool sendClientId)
{
  if (!tsRequired(login) || !tsRequired(password)) return R::WRONG_PARAMETER;
  return start(K::Login, nullptr, TsLoginArgs{login, password, "", sendClientId});
}

Tessor2Result TsSession::loginAsync(const char *login, const char *password, bool sendClientId,
                                    Tessor2AsyncCall *call)
{
  if (!tsRequired(login) || !tsRequired(password)) return R::WRONG_PARAMETER;
  return startAsync(K::Login, call, TsLoginArgs{login, password, "", sendClientId});
}

// Calls start directly, not startAsync, so a null call is accepted: the method then waits and
// returns the result code, without handing out the message.
Tessor2Result TsSession::getTwoStepCodeAsync(Tessor2AsyncCall *call)
{
  return start(K::GetTwoStepCode, call, std::monostate());
}

// The form to use when the message itself is wanted, as it comes back through the output pointer.
Tessor2Result TsSession::getTwoStepCode(ITessor2String **message)
{
  return startForObject(K::GetTwoStepCode, std::monostate(), message);
}

// Fills the same TsLoginArgs as login, with the code in the third field; the kind decides which
// action receives them.
Tessor2Result TsSession::twoStepLogin(const char *login, const char *password, const char *code,
                                      bool sendClientId)
{
  if (!tsRequired(login) || !tsRequired(password) || !tsRequired(code)) return R::WRONG_PARAMETER;
  return start(K::TwoStepLogin, nullptr, TsLoginArgs{login, password, code, sendClientId});
}

Tessor2Result TsSession::twoStepLoginAsync(const char *login, const char *password, const char *code,
                                           bool sendClientId, Tessor2AsyncCall *call)
{
  if (!tsRequired(login) || !tsRequired(password) || !tsRequired(code)) return R::WRONG_PARAMETER;
  return startAsync(K::TwoStepLogin, call, TsLoginArgs{login, password, code, sendClientId});
}

// Only code and titleId are required; lang may be missing and goes through tsOptional. The
// session's timeouts are read at the time of the call and travel with the arguments.
Tessor2Result TsSession::psnLogin(const char *code, const char *titleId, int issuer, const char *lang)
{
  if (!tsRequired(code) || !tsRequired(titleId)) return R::WRONG_PARAMETER;
  return start(K::PsnLogin, nullptr,
               TsPsnLoginArgs{code, titleId, issuer, tsOptional(lang), connectTimeout(), totalTimeout()});
}

Tessor2Result TsSession::psnLoginAsync(const char *code, const char *titleId, int issuer, const char *lang,
                                       Tessor2AsyncCall *call)
{
  if (!tsRequired(code) || !tsRequired(titleId)) return R::WRONG_PARAMETER;
  return startAsync(
      K::PsnLogin, call,
      TsPsnLoginArgs{code, titleId, issuer, tsOptional(lang), connectTimeout(), totalTimeout()});
}

// The session's token goes along only when sendToken is set. Unlike in psnLogin, lang is required
// here.
Tessor2Result TsSession::steamLogin(bool sendToken, const void *ticket, uint32_t ticketLength, int appId,
                                    const char *nick, const char *lang)
{
  if (!ticket || ticketLength == 0 || !tsRequired(nick) || !tsRequired(lang)) return R::WRONG_PARAMETER;
  TsSteamLoginArgs args{sendToken ? token() : std::string(), {}, appId, nick, lang};
  // Null and empty tickets were refused above, so there are bytes to copy. The arguments were made
  // with an empty ticket field, which is filled here before start sees them.
  tsCopyBytes(ticket, ticketLength, args.ticket);
  return start(K::SteamLogin, nullptr, args);
}

// Builds its arguments exactly as steamLogin does; a change to the checks or the fields has to be
// made in both.
Tessor2Result TsSession::steamLoginAsync(bool sendToken, const void *ticket, uint32_t ticketLength, int appId,
                                         const char *nick, const char *lang, Tessor2AsyncCall *call)
{
  if (!ticket || ticketLength == 0 || !tsRequired(nick) || !tsRequired(lang)) return R::WRONG_PARAMETER;
  TsSteamLoginArgs args{sendToken ? token() : std::string(), {}, appId, nick, lang};
  tsCopyBytes(ticket, ticketLength, args.ticket);
  return startAsync(K::SteamLogin, call, args);
}

// The null record makes start wait, so both forms share one set of checks and one way of building
// the arguments.
Tessor2Result TsSession::dmmLogin(bool sendToken, const char *dmmId, const char *dmmToken, const char *appId)
{
  return dmmLoginAsync(sendToken, dmmId, dmmToken, appId, nullptr);
}

// Must keep accepting a null call, because dmmLogin depends on it; going through startAsync
// instead would make every dmmLogin fail with WRONG_PARAMETER.
Tessor2Result TsSession::dmmLoginAsync(bool sendToken, const char *dmmId, const char *dmmToken,
                                       const char *appId, Tessor2AsyncCall *call)
{
  if (!tsRequired(dmmId) || !tsRequired(dmmToken) || !tsRequired(appId)) return R::WRONG_PARAMETER;
  // A null record runs the request synchronously.
  return start(K::DmmLogin, call,
               TsDmmLoginArgs{sendToken ? token() : std::string(), dmmId, dmmToken, appId});
}

// The parameter hides the session's token() method in this body: what is sent is the caller's
// token, not the one the session holds.
Tessor2Result TsSession::tokenLogin(const char *token)
{
  if (!tsRequired(token)) return R::WRONG_PARAMETER;
  return start(K::TokenLogin, nullptr, TsTokenArgs{token});
}

Tessor2Result TsSession::tokenLoginAsync(const char *token, Tessor2AsyncCall *call)
{
  if (!tsRequired(token)) return R::WRONG_PARAMETER;
  return startAsync(K::TokenLogin, call, TsTokenArgs{token});
}

// Takes the same argument type as tokenLogin; only the kind tells the action which sort of token
// the field holds.
Tessor2Result TsSession::stokenLogin(const char *stoken)
{
  if (!tsRequired(stoken)) return R::WRONG_PARAMETER;
  return start(K::StokenLogin, nullptr, TsTokenArgs{stoken});
}

Tessor2Result TsSession::stokenLoginAsync(const char *stoken, Tessor2AsyncCall *call)
{
  if (!tsRequired(stoken)) return R::WRONG_PARAMETER;
  return startAsync(K::StokenLogin, call, TsTokenArgs{stoken});
}

Tessor2Result TsSession::tencentLogin()
{
  return start(K::TencentLogin, nullptr, std::monostate());
}

// A null call is allowed and makes this the same as tencentLogin, since start is called directly.
Tessor2Result TsSession::tencentLoginAsync(Tessor2AsyncCall *call)
{
  return start(K::TencentLogin, call, std::monostate());
}

// linkToken is tested first, so no ticket is copied for a call that could not deliver its string.
// Here the return of tsCopyBytes is itself the ticket check, where steamLogin tests pointer and
// length on its own.
Tessor2Result TsSession::steamLinkToken(const void *ticket, uint32_t ticketLength, int appId,
                                        ITessor2String **linkToken)
{
  TsSteamLinkArgs args;
  // A null ticket with a length would be read past nothing: refused like a bad argument.
  if (!linkToken || !tsCopyBytes(ticket, ticketLength, args.ticket)) return R::WRONG_PARAMETER;
  args.appId = appId;
  args.token = token();
  return startForObject(K::SteamLinkToken, args, linkToken);
}

// The ticket is checked and copied before startAsync looks at the record; a null record is still
// refused before any action is created.
Tessor2Result TsSession::steamLinkTokenAsync(const void *ticket, uint32_t ticketLength, int appId,
                                             Tessor2AsyncCall *call)
{
  TsSteamLinkArgs args;
  if (!tsCopyBytes(ticket, ticketLength, args.ticket)) return R::WRONG_PARAMETER;
  args.appId = appId;
  args.token = token();
  return startAsync(K::SteamLinkToken, call, args);
}

// Sends the token the session holds now and returns only the result code, as no holder is passed
// to start.
Tessor2Result TsSession::renewToken()
{
  return start(K::RenewToken, nullptr, TsTokenArgs{token()});
}

// With a null call this waits like renewToken, because start is called directly.
Tessor2Result TsSession::renewTokenAsync(Tessor2AsyncCall *call)
{
  return start(K::RenewToken, call, TsTokenArgs{token()});
}

// baseUrl may be missing, so only url is checked. It stands after the output pointer in the
// parameter list, but after url in the arguments.
Tessor2Result TsSession::getLoggedUrl(const char *url, ITessor2String **loggedUrl, const char *baseUrl)
{
  if (!tsRequired(url)) return R::WRONG_PARAMETER;
  return startForObject(K::LoggedUrl, TsLoggedUrlArgs{token(), url, tsOptional(baseUrl)}, loggedUrl);
}

Tessor2Result TsSession::getLoggedUrlAsync(const char *url, Tessor2AsyncCall *call, const char *baseUrl)
{
  if (!tsRequired(url)) return R::WRONG_PARAMETER;
  return startAsync(K::LoggedUrl, call, TsLoggedUrlArgs{token(), url, tsOptional(baseUrl)});
}

// Sends the session's own token and delivers the answer as a string object; stokenLogin is the
// call that takes such a text from the caller.
Tessor2Result TsSession::requestStoken(ITessor2String **stoken)
{
  return startForObject(K::GetStoken, TsTokenArgs{token()}, stoken);
}

Tessor2Result TsSession::requestStokenAsync(Tessor2AsyncCall *call)
{
  return startAsync(K::GetStoken, call, TsTokenArgs{token()});
}
