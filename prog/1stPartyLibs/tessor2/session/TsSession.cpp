/*
 * Holds what the requests of one session share: service addresses, time-outs, login state, failure
 * texts and the slots of the actions. A new session takes its addresses from the deployment's
 * hosts, and a caller can then override them by parameter id. Members are read and written under
 * lock_, and texts leave as copies, so a reader on another thread does not meet a half-written
 * login. The HTTP client is a shared instance, so settings passed on to it reach beyond this
 * session. The session ends through release(), which stops and collects the actions before it
 * deletes the object.
 */
#include "tessor2/session/internal/TsSession.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsThread.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/http/TsHttp.h"
#include "tessor2/session/TsSessionString.h"
#include "tessor2/session/internal/actions/AsyncAction.h"
#include "tessor2/session/internal/tsNewOrNull.h"

#include <ctime>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

namespace
{
using P = Tessor2SessionParam;
using Role = TsDeployRole;

// The string settings: the service role and path of the default address, and the line logged when
// the setting changes.
struct StringParam
{
  // Its number is also the index into strings_, where the current value is kept.
  P id;
  Role role;
  const char *path; // null: the setting is the role's host itself; "": no default (empty, role unused)
  const char *logFormat;
};

constexpr StringParam kStringParams[] = {
    {P::LOGIN_URL, Role::Auth, "/login.php", "Overrided login URL: %s"},
    {P::TOKEN_LOGIN_URL, Role::Auth, "/login_token.php", "Overrided token login URL: %s"},
    {P::PSN_LOGIN_URL, Role::Auth, "/login_psn.php", "Overrided PSN login URL: %s"},
    {P::GAME_VERSION_URL, Role::PackageMaster, "/tsitem/get_version.php", "Overrided game version URL: %s"},
    {P::TSP_DOWNLOAD_URL, Role::PackageMaster, "/tsitem/get_tsp.php", "Overrided .tsp download URL: %s"},
    {P::SHORT_TOKEN_URL, Role::Api, "/user_stoken.php", "Overrided short token URL: %s"},
    {P::SHORT_TOKEN_LOGIN_URL, Role::Api, "/login_stoken.php", "Overrided short token login URL: %s"},
    {P::TAG_USER_URL, Role::Auth, "/tag.php", "Overrided tag user URL: %s"},
    {P::FAILBACK_IP, Role::FailbackIp, nullptr, "Overrided failback IP: %s"},
    {P::STEAM_LOGIN_URL, Role::Auth, "/login_steam.php", "Overrided Steam login URL: %s"},
    {P::STEAM_LINK_URL, Role::Auth, "/steam_link.php", "Overrided Steam link URL: %s"},
    {P::TENCENT_BUY_GOLD_URL, Role::Auth, "", "Overrided Tencent purchase gold URL: %s"},
    {P::TENCENT_PAYMENT_CONF_URL, Role::Auth, "", "Overrided Tencent payment conf URL: %s"},
    {P::DMM_LOGIN_URL, Role::Auth, "/login_dmm.php", "Overrided DMM login URL: %s"},
    {P::TSP_VERSION_URL, Role::PackageMaster, "/tsitem/get_version_tsp.php",
     "Overrided .tsp version check URL: %s"},
    {P::TWO_STEP_CODE_URL, Role::Auth, "/api/auth/requestTwoStep", "Overrided two step code URL: %s"},
};

// Null means the id is not a string setting: setStringParam() refuses it and defaultString() gives
// an empty text.
const StringParam *findStringParam(P id)
{
  for (const StringParam &p : kStringParams)
    if (p.id == id) return &p;
  return nullptr;
}

int64_t now()
{
  return static_cast<int64_t>(std::time(nullptr));
}
} // namespace

// The shared client is changed only once the session exists, so a failed allocation leaves its
// client text and trust settings as they were. A null or empty client text keeps the present one.
ITessor2Session *tsCreateSession(const char *client)
{
  TsHttp &http = TsHttp::instance();
  TsSession *session = tsNewOrNull<TsSession>(http);
  if (!session) return nullptr;
  if (client && *client) http.setClientText(client);
  // A deployment whose own authority signs the package services' certificates names its bundle: every
  // program's session verifies those hosts against it (versions and manifests here, the CDN
  // configuration through the same client in the game updater).
  http.trustDeploymentCa(TsDeployRole::PackageMaster);
  http.trustDeploymentCa(TsDeployRole::CdnConfig);
  return session;
}

TsSession::TsSession(TsHttp &http) : http_(http)
{
  // The id's number indexes the array directly, so an id added to the table must fit within the
  // size of strings_.
  for (const StringParam &p : kStringParams) strings_[static_cast<int>(p.id)] = defaultString(p.id);
}

TsSession::~TsSession() = default;

// The path selects one of three forms: null gives the role's bare value (FAILBACK_IP), an empty
// path gives an empty text (the two Tencent addresses), and any other path a full https address.
// For LOGIN_URL the Auth host stands between the scheme and /login.php.
std::string TsSession::defaultString(Tessor2SessionParam id)
{
  const StringParam *p = findStringParam(id);
  if (!p) return std::string();
  if (!p->path) return tsDeploymentValue(p->role);
  if (!*p->path) return std::string();
  return "https://" + tsDeploymentValue(p->role) + p->path;
}

// Works in two phases: cancel what is active, then poll the slots until all are empty. It blocks
// the caller until the last action has finished, and the session pointer is dead afterwards.
void TsSession::release()
{
  // Every running request is asked to stop; each still completes through its normal path, so its
  // callback may run while we wait below.
  std::vector<AsyncAction *> running;
  {
    // The lock covers only the collecting; cancel() is called after it is dropped, so an action
    // that needs lock_ to finish is not blocked by this thread.
    std::lock_guard<TsCriticalSection> g(lock_);
    for (int slot = 0; slot < 30; ++slot)
      if (actions_[slot] && actions_[slot]->isActive())
      {
        tsLog("Action %d is active, stop it", slot);
        running.push_back(actions_[slot]);
      }
  }
  // release() has the session to itself, so no other thread can destroy these meanwhile.
  for (AsyncAction *action : running) action->cancel();

  for (;;)
  {
    std::vector<AsyncAction *> finished;
    bool waiting = false;
    {
      std::lock_guard<TsCriticalSection> g(lock_);
      for (int slot = 0; slot < 30; ++slot)
      {
        AsyncAction *action = actions_[slot];
        if (!action) continue;
        // An action can be finished and its slot still held; deleting it then would pull it from
        // under the holder, so both conditions must clear.
        if (action->isActive() || held_[slot])
        {
          tsLog("Action %d is still active, waiting more", slot);
          waiting = true;
        }
        else
        {
          finished.push_back(action);
          // The slot is emptied under the lock before the object is deleted outside it, so nobody
          // finds a dangling pointer in the table.
          actions_[slot] = nullptr;
        }
      }
    }
    for (AsyncAction *action : finished) delete action;
    // With no action left on the first pass, the loop ends here without sleeping.
    if (!waiting) break;
    // Sleeps without lock_, so the remaining actions can use the session while they finish.
    tsSleep(100);
  }
  delete this;
}

ITessor2UserProc *TsSession::getUserProc()
{
  return this;
}

ITessor2ItemProc *TsSession::getItemProc()
{
  return this;
}

int TsSession::getState()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return state_.state;
}

int TsSession::getExtraState()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return state_.extraState;
}

// The plain time-outs set both the shared client and this session's copy, while the SESSION_ ones
// change the copy alone. An unknown id changes nothing.
Tessor2Result TsSession::setIntParam(Tessor2SessionParam id, int value)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  switch (id)
  {
  case P::CONNECT_TIMEOUT:
    http_.setConnectTimeout(value);
    connectTimeout_ = value;
    break;
  case P::TOTAL_TIMEOUT:
    http_.setTotalTimeout(value);
    totalTimeout_ = value;
    break;
  case P::SESSION_CONNECT_TIMEOUT:
    connectTimeout_ = value;
    break;
  case P::SESSION_TOTAL_TIMEOUT:
    totalTimeout_ = value;
    break;
  case P::HTTP_VERBOSE:
    http_.setVerbose(value != 0);
    break;
  case P::FAILBACK:
    failbackEnabled_ = value != 0;
    break;
  case P::LOW_SPEED_LIMIT:
    // The client takes limit and time as a pair, so the other half is read back and passed
    // unchanged. A negative value becomes 0: -5 is stored as 0.
    http_.setLowSpeed(std::max(value, 0), http_.settings().lowSpeedTime);
    break;
  case P::LOW_SPEED_TIME:
    http_.setLowSpeed(http_.settings().lowSpeedLimit, std::max(value, 0));
    break;
  default:
    return Tessor2Result::WRONG_PARAMETER;
  }
  return Tessor2Result::OK;
}

Tessor2Result TsSession::setStringParam(Tessor2SessionParam id, const char *text)
{
  const StringParam *p = findStringParam(id);
  if (!p) return Tessor2Result::WRONG_PARAMETER;
  // Null or empty text restores the default instead of storing an empty address. It is worked out
  // before the lock is taken, as it needs no session member.
  const std::string value = text && *text ? std::string(text) : defaultString(id);
  {
    std::lock_guard<TsCriticalSection> g(lock_);
    strings_[static_cast<int>(id)] = value;
  }
  tsLog(p->logFormat, value.c_str());
  // The Tencent addresses are stored like the others but reported as refused: the Tencent login
  // sets them from its server list.
  if (id == P::TENCENT_BUY_GOLD_URL || id == P::TENCENT_PAYMENT_CONF_URL)
    return Tessor2Result::WRONG_PARAMETER;
  return Tessor2Result::OK;
}

Tessor2Result TsSession::setListParam(Tessor2SessionParam id, const char *const *items, int count)
{
  // Checked ahead of the id, so a null list is refused even with a count of 0.
  if (!items) return Tessor2Result::WRONG_PARAMETER;
  if (id == P::CA_BUNDLE)
  {
    // Two entries are required, but only the first must have text; a null second entry is passed
    // on as an empty path.
    if (count < 2 || !items[0] || !*items[0]) return Tessor2Result::WRONG_PARAMETER;
    // The HTTP client guards its own settings: transfers starting meanwhile read a consistent copy.
    http_.setCaBundle(items[0], tsPathInit(items[1] ? items[1] : ""));
    return Tessor2Result::OK;
  }
  if (id == P::DNS_SERVERS)
  {
    if (count < 0) return Tessor2Result::WRONG_PARAMETER;
    // The list is gathered in full before the client is touched, so one null or empty entry
    // refuses the call and leaves the old servers in place. Duplicates collapse in the set, and a
    // count of 0 passes an empty set.
    std::set<std::string> servers;
    for (int i = 0; i < count; ++i)
    {
      if (!items[i] || !*items[i]) return Tessor2Result::WRONG_PARAMETER;
      servers.insert(items[i]);
    }
    http_.setDnsServers(servers);
    return Tessor2Result::OK;
  }
  return Tessor2Result::WRONG_PARAMETER;
}

// The text is copied under the lock and the object made outside it, so the lock is not held during
// that allocation. The result is a snapshot: a later setToken() does not change it. Null means the
// allocation failed, not that the token is empty.
ITessor2String *TsSession::getToken()
{
  std::string copy;
  {
    std::lock_guard<TsCriticalSection> g(lock_);
    copy = state_.token;
  }
  return tsNewOrNull<TsSessionString>(copy);
}

ITessor2String *TsSession::getFailureText(Tessor2ActionType type)
{
  std::string copy;
  {
    std::lock_guard<TsCriticalSection> g(lock_);
    const auto it = failures_.find(type);
    // A kind with no stored failure and one whose text is empty look the same to the caller: null.
    if (it == failures_.end() || it->second.empty()) return nullptr;
    copy = it->second;
  }
  return tsNewOrNull<TsSessionString>(copy);
}

// Replaces the earlier text of the same kind; storing an empty one clears it for getFailureText().
void TsSession::setFailureText(Tessor2ActionType type, std::string text)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  failures_[type] = std::move(text);
}

int64_t TsSession::getTokenExpiry()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return state_.tokenExpiry;
}

ITessor2String *TsSession::getTencentAppData()
{
  std::string copy;
  {
    std::lock_guard<TsCriticalSection> g(lock_);
    copy = state_.tencentAppData;
  }
  return tsNewOrNull<TsSessionString>(copy);
}

std::string TsSession::stringParam(Tessor2SessionParam id)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  const int index = static_cast<int>(id);
  // The range check makes an id outside the array read as an empty text instead of reading past
  // its end.
  return index >= 0 && index < int(std::size(strings_)) ? strings_[index] : std::string();
}

int TsSession::connectTimeout()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return connectTimeout_;
}

int TsSession::totalTimeout()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return totalTimeout_;
}

bool TsSession::failbackEnabled()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return failbackEnabled_;
}

std::string TsSession::failbackUrl(std::string_view path)
{
  // stringParam() takes lock_ itself, so this method does not lock around the call. An override of
  // FAILBACK_IP must be a bare host, since the scheme is added here.
  return tsUrlJoin("https://" + stringParam(P::FAILBACK_IP), path);
}

// Returns the whole state from one lock, so its fields belong together; separate getter calls
// could straddle a new login.
TsSession::LoginState TsSession::loginState()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return state_;
}

std::string TsSession::token()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return state_.token;
}

void TsSession::setLoginData(std::string login, std::string nick, std::string userId, std::string token,
                             std::string tags, std::string lang, int64_t expiresIn)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  // Only the logged-in bit is added; other state bits, the extra state, the two-step data and the
  // Tencent data stay as they were.
  state_.state |= TESSOR2_STATE_LOGGED_IN;
  state_.login = std::move(login);
  state_.nick = std::move(nick);
  state_.userId = std::move(userId);
  state_.token = std::move(token);
  state_.tags = std::move(tags);
  state_.lang = std::move(lang);
  // Turns a lifetime in seconds into an absolute time: at 1000 with 3600 to go, the expiry is
  // 4600.
  state_.tokenExpiry = now() + expiresIn;
}

// Token and expiry change together, so a reader cannot pair the new token with the old time. The
// logged-in bit is left alone, so this call alone does not log a session in.
void TsSession::setToken(std::string token, int64_t expiresIn)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  state_.token = std::move(token);
  state_.tokenExpiry = now() + expiresIn;
}

void TsSession::setTags(std::string tags)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  state_.tags = std::move(tags);
}

void TsSession::setTencentAppData(std::string text)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  state_.tencentAppData = std::move(text);
}

void TsSession::setPaymentConfCache(float value)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  state_.paymentConfCache = value;
}

float TsSession::paymentConfCache()
{
  std::lock_guard<TsCriticalSection> g(lock_);
  return state_.paymentConfCache;
}

// All three change under one lock, so loginState() cannot return one request's id with another's
// user id.
void TsSession::setTwoStepData(bool pending, std::string requestId, std::string userId)
{
  std::lock_guard<TsCriticalSection> g(lock_);
  state_.twoStepPending = pending;
  state_.twoStepRequestId = std::move(requestId);
  state_.twoStepUserId = std::move(userId);
}
