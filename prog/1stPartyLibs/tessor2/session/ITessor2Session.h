// The account session: the library's client of the account, store and package web services.
//
// A program creates a session with tsCreateSession, talks to it through ITessor2Session and the two
// views ITessor2UserProc and ITessor2ItemProc of the same object, and ends it with release().
// Each request comes in two forms:
//   - synchronous: runs the request and waits for it (no time limit of its own; the HTTP client's
//     time-outs end a stalled transfer); an out value is written only when the result is OK;
//   - asynchronous: takes a Tessor2AsyncCall, returns OK once the request has started (the
//     record's action is then set) and reports the result through ITessor2SessionCB.
// The session runs at most one request of each kind at a time: a second one gets BUSY. Kinds that
// need a logged-in session get NOT_LOGGED_IN before the first successful login. A refused argument
// gives WRONG_PARAMETER before anything starts. Arguments are copied; the caller may free them as
// soon as the operation returns.
//
//   class Done : public ITessor2SessionCB {
//     void onActionDone(Tessor2ActionType, ITessor2Action *, Tessor2Result r, void *) override { ... }
//   } done;
//   ITessor2Session *s = tsCreateSession("my launcher");
//   Tessor2AsyncCall call{&done};
//   if (s->tokenLoginAsync(savedToken, &call) == Tessor2Result::OK) ...;   // done hears the result
//   s->release();                                                           // waits for the request
//
// Result objects handed out (out values and the callback's object) belong to the receiver, who
// releases them (ITessor2Results.h). The operations may be called from any thread; release() only
// when no other thread is inside an operation of the same session.
#pragma once

#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/session/ITessor2Results.h"
#include "tessor2/session/Tessor2ActionType.h"
#include "tessor2/session/Tessor2Result.h"

#include <cstddef>
#include <cstdint>

// Setting ids of setIntParam, setStringParam and setListParam.
enum class Tessor2SessionParam : int32_t
{
  CONNECT_TIMEOUT = 1,           // int: the HTTP client's connect time-out (seconds) and the session's
  TOTAL_TIMEOUT = 2,             // int: the HTTP client's total time-out (seconds) and the session's
  SESSION_CONNECT_TIMEOUT = 3,   // int: the session's connect time-out only (used by the PSN login)
  SESSION_TOTAL_TIMEOUT = 4,     // int: the session's total time-out only (used by the PSN login)
  HTTP_VERBOSE = 5,              // int: the HTTP client's verbose trace, non-zero = on
  LOGIN_URL = 6,                 // string: login by name and password
  TOKEN_LOGIN_URL = 7,           // string: login by token and token renewal
  PSN_LOGIN_URL = 8,             // string
  GAME_VERSION_URL = 9,          // string: version checks and queries
  TSP_DOWNLOAD_URL = 10,         // string: manifest downloads through the package master
  SHORT_TOKEN_URL = 11,          // string: short tokens and logged-in addresses
  SHORT_TOKEN_LOGIN_URL = 12,    // string
  TAG_USER_URL = 13,             // string
  CA_BUNDLE = 14,                // list: host, CA bundle file of that host (HTTP client)
  DNS_SERVERS = 15,              // list: DNS servers of the HTTP client ("addr" or "addr:port")
  FAILBACK = 16,                 // int: failback retry of authentication requests, non-zero = on
  FAILBACK_IP = 17,              // string: host (and ":port") the failback retry goes to
  STEAM_LOGIN_URL = 18,          // string
  STEAM_LINK_URL = 19,           // string
  TENCENT_BUY_GOLD_URL = 20,     // string (stored, but the setter answers WRONG_PARAMETER)
  TENCENT_PAYMENT_CONF_URL = 21, // string (stored, but the setter answers WRONG_PARAMETER)
  DMM_LOGIN_URL = 22,            // string
  TSP_VERSION_URL = 23,          // string: newer-manifest queries through the package master
  TWO_STEP_CODE_URL = 24,        // string
  LOW_SPEED_LIMIT = 25,          // int: bytes per second below which an HTTP transfer of the client stalls
  LOW_SPEED_TIME = 26,           // int: seconds a transfer may stall before it ends (0: the rule is off)
};

// The largest manifest a manifest request takes, in bytes: a larger one is refused as it arrives.
constexpr size_t TESSOR2_MAX_TSP_BYTES = size_t(256) << 20;
// The largest answer of a version check or query, in bytes (the answer is a version text).
constexpr size_t TESSOR2_MAX_VERSION_ANSWER_BYTES = size_t(64) << 10;

// Bit of ITessor2Session::getState: a login has succeeded (it stays set for the session's life).
constexpr int TESSOR2_STATE_LOGGED_IN = 1;

// A started request, as the asynchronous caller sees it. Valid until it has finished: after that
// the next request started on the session (from any thread) may destroy it.
class ITessor2Action
{
public:
  // Asks the request to stop; it still completes, normally with FAIL, through the callback.
  // Nothing happens for a request that is not transferring (local kinds, finished requests).
  virtual void cancel() = 0;
  // True until the request has finished (its callback, if any, has returned).
  virtual bool isActive() = 0;
  // Waits, without a time limit, until the request has finished. Never call it from the request's
  // own callback: the request finishes only after its callback returns.
  virtual void wait() = 0;

protected:
  ~ITessor2Action() = default;
};

// The receiver of asynchronous results.
class ITessor2SessionCB
{
public:
  // Called once per started request: on the HTTP worker thread that finished it, or, for requests
  // answered locally, on the caller's thread before the starting operation returns. Never under a
  // session lock. The action still counts as active here, so starting the same kind again from
  // inside gets BUSY; other kinds may be started. object is the kind's result object or null; the
  // receiver owns it (ITessor2Results.h) unless the kind says otherwise.
  virtual void onActionDone(Tessor2ActionType type, ITessor2Action *action, Tessor2Result result,
                            void *object) = 0;

protected:
  ~ITessor2SessionCB() = default;
};

// The record of an asynchronous request.
struct Tessor2AsyncCall
{
  // Receives the result; null: the result is dropped (a result object is released by the session).
  ITessor2SessionCB *callback = nullptr;
  // Set to the started request when the operation returns OK.
  ITessor2Action *action = nullptr;
};

class ITessor2UserProc;
class ITessor2ItemProc;

// Texts are zero-terminated UTF-8; "required" means not null and not empty.
class ITessor2Session
{
public:
  // Stops every running request, waits for all of them (logging each wait) and destroys the
  // session. Nothing may use the session or its actions afterwards.
  virtual void release() = 0;
  // The other two views of this session (no separate object, no separate release).
  virtual ITessor2UserProc *getUserProc() = 0;
  virtual ITessor2ItemProc *getItemProc() = 0;
  // TESSOR2_STATE_* bits.
  virtual int getState() = 0;

  // Settings (Tessor2SessionParam). A null or empty string restores the setting's default. The
  // HTTP-client settings are process-wide: they affect every request of the process. WRONG_PARAMETER
  // for an id of another kind or no id.
  virtual Tessor2Result setIntParam(Tessor2SessionParam id, int value) = 0;
  virtual Tessor2Result setStringParam(Tessor2SessionParam id, const char *text) = 0;
  // CA_BUNDLE: items[0] a host (required), items[1] its CA bundle file (null: none), count >= 2.
  // DNS_SERVERS: every item required; count 0 clears the list.
  virtual Tessor2Result setListParam(Tessor2SessionParam id, const char *const *items, int count) = 0;

  // Login by name and password (both required); sendClientId adds this machine's client id.
  virtual Tessor2Result login(const char *login, const char *password, bool sendClientId) = 0;
  virtual Tessor2Result loginAsync(const char *login, const char *password, bool sendClientId,
                                   Tessor2AsyncCall *call) = 0;
  // Asks the service to send the two-step code of the last login answered "2STEP"; FAIL without
  // sending anything when there is none. A null record runs the request synchronously.
  virtual Tessor2Result getTwoStepCodeAsync(Tessor2AsyncCall *call) = 0;
  // The synchronous form hands out the service's message.
  virtual Tessor2Result getTwoStepCode(ITessor2String **message) = 0;
  // Login with a two-step code (all three texts required).
  virtual Tessor2Result twoStepLogin(const char *login, const char *password, const char *code,
                                     bool sendClientId) = 0;
  virtual Tessor2Result twoStepLoginAsync(const char *login, const char *password, const char *code,
                                          bool sendClientId, Tessor2AsyncCall *call) = 0;
  // PlayStation Network login: code and titleId required, lang optional.
  virtual Tessor2Result psnLogin(const char *code, const char *titleId, int issuer, const char *lang) = 0;
  virtual Tessor2Result psnLoginAsync(const char *code, const char *titleId, int issuer, const char *lang,
                                      Tessor2AsyncCall *call) = 0;
  // Steam login with a session ticket (ticketLength bytes, not empty); nick and lang required;
  // sendToken also sends the session's current token.
  virtual Tessor2Result steamLogin(bool sendToken, const void *ticket, uint32_t ticketLength, int appId,
                                   const char *nick, const char *lang) = 0;
  virtual Tessor2Result steamLoginAsync(bool sendToken, const void *ticket, uint32_t ticketLength, int appId,
                                        const char *nick, const char *lang, Tessor2AsyncCall *call) = 0;
  // DMM login: the three texts required. A null record runs the request synchronously.
  virtual Tessor2Result dmmLogin(bool sendToken, const char *dmmId, const char *dmmToken,
                                 const char *appId) = 0;
  virtual Tessor2Result dmmLoginAsync(bool sendToken, const char *dmmId, const char *dmmToken,
                                      const char *appId, Tessor2AsyncCall *call) = 0;
  // Login by a stored login token (required).
  virtual Tessor2Result tokenLogin(const char *token) = 0;
  virtual Tessor2Result tokenLoginAsync(const char *token, Tessor2AsyncCall *call) = 0;
  // Login by a short token (required).
  virtual Tessor2Result stokenLogin(const char *stoken) = 0;
  virtual Tessor2Result stokenLoginAsync(const char *stoken, Tessor2AsyncCall *call) = 0;
  // Tencent platform login. A null record runs the request synchronously.
  virtual Tessor2Result tencentLogin() = 0;
  virtual Tessor2Result tencentLoginAsync(Tessor2AsyncCall *call) = 0;
  // Always 0.
  virtual int getExtraState() = 0;
  // A new copy of the application data of the last Tencent login (null when it cannot be made).
  virtual ITessor2String *getTencentAppData() = 0;
  // Links a Steam account (needs a login); hands out the service's token. A null ticket is refused
  // unless ticketLength is 0.
  virtual Tessor2Result steamLinkToken(const void *ticket, uint32_t ticketLength, int appId,
                                       ITessor2String **token) = 0;
  virtual Tessor2Result steamLinkTokenAsync(const void *ticket, uint32_t ticketLength, int appId,
                                            Tessor2AsyncCall *call) = 0;
  // A new copy of the login token (null when it cannot be made).
  virtual ITessor2String *getToken() = 0;
  // Unix time (seconds) when the login token expires; 0 before a login.
  virtual int64_t getTokenExpiry() = 0;
  // Renews the login token (needs a login). A null record runs the request synchronously.
  virtual Tessor2Result renewToken() = 0;
  virtual Tessor2Result renewTokenAsync(Tessor2AsyncCall *call) = 0;
  // A browser address that opens url (required) logged in (needs a login); baseUrl (optional)
  // replaces its host. A short token goes only to the deployment's trusted web hosts
  // (tsDeploymentIsTrustedWebHost): for any other host the result is url itself, answered locally
  // (an asynchronous caller is called back before the operation returns).
  virtual Tessor2Result getLoggedUrl(const char *url, ITessor2String **loggedUrl, const char *baseUrl) = 0;
  virtual Tessor2Result getLoggedUrlAsync(const char *url, Tessor2AsyncCall *call, const char *baseUrl) = 0;
  // A new short token (needs a login).
  virtual Tessor2Result requestStoken(ITessor2String **stoken) = 0;
  virtual Tessor2Result requestStokenAsync(Tessor2AsyncCall *call) = 0;
  // Why the last request of this type that ended on this session failed in its transfer, in words
  // for people ("Couldn't connect to server", "Couldn't resolve host name", ...): a new copy, or null
  // when that request did not fail in a transfer (it succeeded, or the service answered, and the
  // result code tells why) or no request of the type has ended yet. An asynchronous caller may ask
  // from its callback: the text is in place before the callback runs.
  virtual ITessor2String *getFailureText(Tessor2ActionType type) = 0;

protected:
  ~ITessor2Session() = default;
};

// The logged-in user's information and tags; every request needs a login.
class ITessor2UserProc
{
public:
  // The user's information as the login left it (answered locally, without a request).
  virtual Tessor2Result basicUserinfo(ITessor2UserInfo **info) = 0;
  virtual Tessor2Result basicUserinfoAsync(Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result userinfo(ITessor2UserInfo **info) = 0;
  virtual Tessor2Result userinfoAsync(Tessor2AsyncCall *call) = 0;
  // Adds one tag (required) to the account.
  virtual Tessor2Result tagUser(const char *tag) = 0;
  virtual Tessor2Result tagUserAsync(const char *tag, Tessor2AsyncCall *call) = 0;
  // Adds count tags (count > 0, each required; duplicates are sent once).
  virtual Tessor2Result tagUserMulti(const char *const *tags, uint32_t count) = 0;
  virtual Tessor2Result tagUserMultiAsync(const char *const *tags, uint32_t count,
                                          Tessor2AsyncCall *call) = 0;

protected:
  ~ITessor2UserProc() = default;
};

// Store items, purchases and package versions. Guid arrays: count > 0, each guid required,
// duplicates sent once. Version operations read the installed manifest tsTspPath(folder, project)
// ("game.tsp" for the project "game.beta"), where project is a name inside the folder (not absolute,
// no ".." or empty component).
class ITessor2ItemProc
{
public:
  virtual Tessor2Result purchCount(const char *guid, int32_t *count) = 0;
  virtual Tessor2Result purchCountAsync(const char *guid, Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result multiPurchCount(const char *const *guids, uint32_t count,
                                        ITessor2ItemPurchases **purchases) = 0;
  virtual Tessor2Result multiPurchCountAsync(const char *const *guids, uint32_t count,
                                             Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result purchase(const char *guid, int payMethod) = 0;
  virtual Tessor2Result purchaseAsync(const char *guid, int payMethod, Tessor2AsyncCall *call) = 0;
  // Redeems a code (required).
  virtual Tessor2Result activate(const char *code) = 0;
  virtual Tessor2Result activateAsync(const char *code, Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result itemInfo(const char *guid, ITessor2ItemInfo **info) = 0;
  virtual Tessor2Result itemInfoAsync(const char *guid, Tessor2AsyncCall *call) = 0;
  // Opens the item's web page in the browser.
  virtual Tessor2Result openItemPage(const char *guid) = 0;
  virtual Tessor2Result openItemPageAsync(const char *guid, Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result multiItemInfo(const char *const *guids, uint32_t count,
                                      ITessor2ItemsInfo **items) = 0;
  virtual Tessor2Result multiItemInfoAsync(const char *const *guids, uint32_t count,
                                           Tessor2AsyncCall *call) = 0;
  // Whether the service's version of the project differs from the installed manifest's; NOT_FOUND
  // without sending anything when the manifest is missing. The tag forms require a tag. The
  // callback's object is only a marker, non-null when the versions differ: test it, never release
  // it.
  virtual Tessor2Result checkVersionAsync(const char *folder, const char *project,
                                          Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result checkVersion(const char *folder, const char *project, bool *differs) = 0;
  virtual Tessor2Result checkVersionTagAsync(const char *folder, const char *project, const char *tag,
                                             Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result checkVersionTag(const char *folder, const char *project, const char *tag,
                                        bool *differs) = 0;
  // The installed manifest's version text (NOT_FOUND when the manifest is missing).
  virtual Tessor2Result getTspVersionAsync(const char *folder, const char *project,
                                           Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result getTspVersion(const char *folder, const char *project, ITessor2Binary **version) = 0;
  // The project's manifest from the package master, checked against the MD5 the master names; a
  // failed or mismatching download asks the master again, naming the mirrors already tried (at
  // most 5 attempts).
  virtual Tessor2Result getTspAsync(const char *project, Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result getTsp(const char *project, ITessor2Binary **tsp) = 0;
  virtual Tessor2Result getTspTagAsync(const char *project, const char *tag, Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result getTspTag(const char *project, const char *tag, ITessor2Binary **tsp) = 0;
  // The newer manifest, when the service has one (tag optional). A null record runs the request
  // synchronously.
  virtual Tessor2Result checkNewerTspAsync(const char *folder, const char *project, const char *tag,
                                           Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result checkNewerTsp(const char *folder, const char *project, const char *tag,
                                      ITessor2Binary **tsp) = 0;
  // The service's version text of the project (tag optional).
  virtual Tessor2Result getVersionAsync(const char *project, const char *tag, Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result getVersion(const char *project, const char *tag, ITessor2String **version) = 0;
  // Tencent gold purchase (gold not 0) and payment configuration.
  virtual Tessor2Result tencentBuyGoldAsync(int gold, Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result tencentBuyGold(int gold) = 0;
  virtual Tessor2Result tencentPaymentConfAsync(Tessor2AsyncCall *call) = 0;
  virtual Tessor2Result tencentPaymentConf(float *rate) = 0;

protected:
  ~ITessor2ItemProc() = default;
};

// A new session, or null when it cannot be allocated. A non-empty client text becomes the HTTP
// client's client text (user agent "tessor2 lib / <client>") for the whole process; null or empty
// leaves it as it was.
ITessor2Session *tsCreateSession(const char *client);
