// TsSession: the object behind ITessor2Session, ITessor2UserProc and ITessor2ItemProc.
//
// It holds the endpoint settings, the login state that answers leave behind, and a table with one
// slot per request kind (tsSessionKinds.h). Every request is an action object (internal/actions/)
// made by create(), started by the kind's builder, and ended either by the synchronous caller
// (runAndWait) or, for asynchronous requests, destroyed by the next create() after it finished.
//
// lock_ guards the settings, the login state and the action table; it is never held while a
// request runs, while waiting for one, or while a callback runs.
#pragma once

#include "tessor2/base/tsCriticalSection.h"
#include "tessor2/session/ITessor2Session.h"
#include "tessor2/session/internal/TsResultObject.h"
#include "tessor2/session/internal/tsRequestArgs.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class TsHttp;
enum class TsSessionKind : int;

class TsSession final : public ITessor2Session, public ITessor2UserProc, public ITessor2ItemProc
{
public:
  // Action classes: the bases, then one class per request kind.
  class AsyncAction;
  class AsyncHttpAction;
  class AuthFailbackAction;
  class CommonLoginAction;
  class TspmasterAction;
  class LoginAction;
  class TwoStepLoginAction;
  class GetTwoStepCodeAction;
  class TokenLoginAction;
  class RenewTokenAction;
  class GetStokenAction;
  class StokenLoginAction;
  class LoggedUrlAction;
  class BasicUserinfoAction;
  class TagUserAction;
  class CheckVersionAction;
  class GetVersionAction;
  class GetTspVersionAction;
  class GetTspAction;
  class CheckNewerTspAction;
  class PsnLoginAction;
  class SteamLoginAction;
  class SteamLinkTokenAction;
  class DmmLoginAction;
  class ItemInfoAction;
  class MultiItemInfoAction;
  class PurchCountAction;
  class MultiPurchCountAction;
  class PurchaseAction;
  class ActivateAction;
  class OpenItemPageAction;
  class TencentBuyGoldAction;
  class TencentPaymentConfAction;
  class TencentLoginAction;

  // The login state: what the last successful login (and later token, tag and payment answers)
  // left behind.
  struct LoginState
  {
    std::string login;
    std::string nick;
    std::string userId;
    std::string token;
    std::string tags; // comma-separated
    std::string lang;
    int64_t tokenExpiry = 0; // Unix seconds
    std::string tencentAppData;
    std::string twoStepRequestId;
    std::string twoStepUserId;
    bool twoStepPending = false;
    int state = 0; // TESSOR2_STATE_* bits
    int extraState = 0;
    float paymentConfCache = 0; // 0 or less: none cached
  };

  // A session sending its requests through http, which must outlive it.
  explicit TsSession(TsHttp &http);

  // ITessor2Session
  void release() override;
  ITessor2UserProc *getUserProc() override;
  ITessor2ItemProc *getItemProc() override;
  int getState() override;
  Tessor2Result setIntParam(Tessor2SessionParam id, int value) override;
  Tessor2Result setStringParam(Tessor2SessionParam id, const char *text) override;
  Tessor2Result setListParam(Tessor2SessionParam id, const char *const *items, int count) override;
  Tessor2Result login(const char *login, const char *password, bool sendClientId) override;
  Tessor2Result loginAsync(const char *login, const char *password, bool sendClientId,
                           Tessor2AsyncCall *call) override;
  Tessor2Result getTwoStepCodeAsync(Tessor2AsyncCall *call) override;
  Tessor2Result getTwoStepCode(ITessor2String **message) override;
  Tessor2Result twoStepLogin(const char *login, const char *password, const char *code,
                             bool sendClientId) override;
  Tessor2Result twoStepLoginAsync(const char *login, const char *password, const char *code,
                                  bool sendClientId, Tessor2AsyncCall *call) override;
  Tessor2Result psnLogin(const char *code, const char *titleId, int issuer, const char *lang) override;
  Tessor2Result psnLoginAsync(const char *code, const char *titleId, int issuer, const char *lang,
                              Tessor2AsyncCall *call) override;
  Tessor2Result steamLogin(bool sendToken, const void *ticket, uint32_t ticketLength, int appId,
                           const char *nick, const char *lang) override;
  Tessor2Result steamLoginAsync(bool sendToken, const void *ticket, uint32_t ticketLength, int appId,
                                const char *nick, const char *lang, Tessor2AsyncCall *call) override;
  Tessor2Result dmmLogin(bool sendToken, const char *dmmId, const char *dmmToken, const char *appId) override;
  Tessor2Result dmmLoginAsync(bool sendToken, const char *dmmId, const char *dmmToken, const char *appId,
                              Tessor2AsyncCall *call) override;
  Tessor2Result tokenLogin(const char *token) override;
  Tessor2Result tokenLoginAsync(const char *token, Tessor2AsyncCall *call) override;
  Tessor2Result stokenLogin(const char *stoken) override;
  Tessor2Result stokenLoginAsync(const char *stoken, Tessor2AsyncCall *call) override;
  Tessor2Result tencentLogin() override;
  Tessor2Result tencentLoginAsync(Tessor2AsyncCall *call) override;
  int getExtraState() override;
  ITessor2String *getTencentAppData() override;
  Tessor2Result steamLinkToken(const void *ticket, uint32_t ticketLength, int appId,
                               ITessor2String **token) override;
  Tessor2Result steamLinkTokenAsync(const void *ticket, uint32_t ticketLength, int appId,
                                    Tessor2AsyncCall *call) override;
  ITessor2String *getToken() override;
  int64_t getTokenExpiry() override;
  Tessor2Result renewToken() override;
  Tessor2Result renewTokenAsync(Tessor2AsyncCall *call) override;
  Tessor2Result getLoggedUrl(const char *url, ITessor2String **loggedUrl, const char *baseUrl) override;
  Tessor2Result getLoggedUrlAsync(const char *url, Tessor2AsyncCall *call, const char *baseUrl) override;
  Tessor2Result requestStoken(ITessor2String **stoken) override;
  Tessor2Result requestStokenAsync(Tessor2AsyncCall *call) override;
  ITessor2String *getFailureText(Tessor2ActionType type) override;

  // ITessor2UserProc
  Tessor2Result basicUserinfo(ITessor2UserInfo **info) override;
  Tessor2Result basicUserinfoAsync(Tessor2AsyncCall *call) override;
  Tessor2Result userinfo(ITessor2UserInfo **info) override;
  Tessor2Result userinfoAsync(Tessor2AsyncCall *call) override;
  Tessor2Result tagUser(const char *tag) override;
  Tessor2Result tagUserAsync(const char *tag, Tessor2AsyncCall *call) override;
  Tessor2Result tagUserMulti(const char *const *tags, uint32_t count) override;
  Tessor2Result tagUserMultiAsync(const char *const *tags, uint32_t count, Tessor2AsyncCall *call) override;

  // ITessor2ItemProc
  Tessor2Result purchCount(const char *guid, int32_t *count) override;
  Tessor2Result purchCountAsync(const char *guid, Tessor2AsyncCall *call) override;
  Tessor2Result multiPurchCount(const char *const *guids, uint32_t count,
                                ITessor2ItemPurchases **purchases) override;
  Tessor2Result multiPurchCountAsync(const char *const *guids, uint32_t count,
                                     Tessor2AsyncCall *call) override;
  Tessor2Result purchase(const char *guid, int payMethod) override;
  Tessor2Result purchaseAsync(const char *guid, int payMethod, Tessor2AsyncCall *call) override;
  Tessor2Result activate(const char *code) override;
  Tessor2Result activateAsync(const char *code, Tessor2AsyncCall *call) override;
  Tessor2Result itemInfo(const char *guid, ITessor2ItemInfo **info) override;
  Tessor2Result itemInfoAsync(const char *guid, Tessor2AsyncCall *call) override;
  Tessor2Result openItemPage(const char *guid) override;
  Tessor2Result openItemPageAsync(const char *guid, Tessor2AsyncCall *call) override;
  Tessor2Result multiItemInfo(const char *const *guids, uint32_t count, ITessor2ItemsInfo **items) override;
  Tessor2Result multiItemInfoAsync(const char *const *guids, uint32_t count, Tessor2AsyncCall *call) override;
  Tessor2Result checkVersionAsync(const char *folder, const char *project, Tessor2AsyncCall *call) override;
  Tessor2Result checkVersion(const char *folder, const char *project, bool *differs) override;
  Tessor2Result checkVersionTagAsync(const char *folder, const char *project, const char *tag,
                                     Tessor2AsyncCall *call) override;
  Tessor2Result checkVersionTag(const char *folder, const char *project, const char *tag,
                                bool *differs) override;
  Tessor2Result getTspVersionAsync(const char *folder, const char *project, Tessor2AsyncCall *call) override;
  Tessor2Result getTspVersion(const char *folder, const char *project, ITessor2Binary **version) override;
  Tessor2Result getTspAsync(const char *project, Tessor2AsyncCall *call) override;
  Tessor2Result getTsp(const char *project, ITessor2Binary **tsp) override;
  Tessor2Result getTspTagAsync(const char *project, const char *tag, Tessor2AsyncCall *call) override;
  Tessor2Result getTspTag(const char *project, const char *tag, ITessor2Binary **tsp) override;
  Tessor2Result checkNewerTspAsync(const char *folder, const char *project, const char *tag,
                                   Tessor2AsyncCall *call) override;
  Tessor2Result checkNewerTsp(const char *folder, const char *project, const char *tag,
                              ITessor2Binary **tsp) override;
  Tessor2Result getVersionAsync(const char *project, const char *tag, Tessor2AsyncCall *call) override;
  Tessor2Result getVersion(const char *project, const char *tag, ITessor2String **version) override;
  Tessor2Result tencentBuyGoldAsync(int gold, Tessor2AsyncCall *call) override;
  Tessor2Result tencentBuyGold(int gold) override;
  Tessor2Result tencentPaymentConfAsync(Tessor2AsyncCall *call) override;
  Tessor2Result tencentPaymentConf(float *rate) override;

  // For the request kinds. Any thread.
  TsHttp &http() { return http_; }
  // The current value of a string setting.
  std::string stringParam(Tessor2SessionParam id);
  // The session's own time-outs, seconds (0: the HTTP client's).
  int connectTimeout();
  int totalTimeout();
  // Whether new failback-family actions may retry.
  bool failbackEnabled();
  // "https://" + the failback address, with path appended.
  std::string failbackUrl(std::string_view path);
  // A copy of the login state, taken in one step.
  LoginState loginState();

  // Login-state setters of the answer readers; each takes the lock for one step.
  // A successful login: LOGGED_IN, the six texts, and the expiry now + expiresIn seconds.
  void setLoginData(std::string login, std::string nick, std::string userId, std::string token,
                    std::string tags, std::string lang, int64_t expiresIn);
  void setToken(std::string token, int64_t expiresIn);
  void setTags(std::string tags);
  void setTencentAppData(std::string text);
  void setPaymentConfCache(float value);
  // The cached payment-configuration rate (0 or less: none).
  float paymentConfCache();
  void setTwoStepData(bool pending, std::string requestId, std::string userId);
  // What getFailureText gives for the type from now on: the transfer failure of the request of that
  // type that ended last (empty: none).
  void setFailureText(Tessor2ActionType type, std::string text);

private:
  ~TsSession();

  // Request protocol (TsSessionRequests.cpp).
  // Empties the slots of finished actions that no caller holds and destroys those actions.
  void reapFinished();
  // BUSY while the kind's slot is taken, NOT_LOGGED_IN for a kind that needs a login, FAIL when no
  // action could be made; otherwise OK with the new action in its slot, held by the caller.
  Tessor2Result create(TsSessionKind kind, ITessor2SessionCB *callback, AsyncAction *&action);
  // Create, build, then wait (no record; out receives the result object on OK) or hand the action
  // to the record.
  Tessor2Result start(TsSessionKind kind, Tessor2AsyncCall *record, const TsRequestArgs &args,
                      TsResultObject *out = nullptr);
  Tessor2Result runAndWait(AsyncAction *action, TsResultObject *out);
  // Empties the action's slot and destroys it.
  void discard(AsyncAction *action);

  // Shorthands of the operations (TsSessionOps.cpp).
  // WRONG_PARAMETER for a null record, else start().
  Tessor2Result startAsync(TsSessionKind kind, Tessor2AsyncCall *record, const TsRequestArgs &args);
  // WRONG_PARAMETER for a null out; otherwise start() and, on OK, the result object into out.
  template <class T> Tessor2Result startForObject(TsSessionKind kind, const TsRequestArgs &args, T **out);
  // The login token for the request arguments.
  std::string token();
  // The synchronous end of a version check: the out value is whether the request made an object.
  Tessor2Result checkVersionWait(const TsPackageArgs &args, bool *differs);

  // Settings table (TsSession.cpp): default of a string setting.
  static std::string defaultString(Tessor2SessionParam id);

  TsHttp &http_;
  TsCriticalSection lock_;
  AsyncAction *actions_[30] = {};
  // The action in the slot is still used by the thread that started it (a synchronous caller
  // waiting for it, or a starter that has not returned yet): reaping must leave it alone.
  bool held_[30] = {};
  LoginState state_;
  std::map<Tessor2ActionType, std::string> failures_; // by request type, see setFailureText
  std::string strings_[25]; // string settings by id (6 to 13, 17 to 24)
  int connectTimeout_ = 0;
  int totalTimeout_ = 0;
  bool failbackEnabled_ = true;
};

template <class T>
Tessor2Result TsSession::startForObject(TsSessionKind kind, const TsRequestArgs &args, T **out)
{
  if (!out) return Tessor2Result::WRONG_PARAMETER;
  TsResultObject object;
  const Tessor2Result result = start(kind, nullptr, args, &object);
  if (result == Tessor2Result::OK) *out = static_cast<T *>(object.take());
  return result;
}
