#include "tessor2/session/internal/actions/TencentLoginAction.h"

#include "engine2/osApiWrappers/dynLib.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"
#include "tessor2/session/internal/tsTencentProxy.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using R = Tessor2Result;
using P = Tessor2SessionParam;

// The proxy library of the process: loaded by the first Tencent login that finds it, shared by every
// session, unloaded when the program ends.
class ProxyLibrary
{
public:
  ~ProxyLibrary()
  {
    if (module_) os_free_library(module_);
  }

  // The loaded module, loading it now when no earlier login did; null (with the name tried) when it
  // cannot be loaded.
  void *get(std::string &name)
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!module_)
    {
      name = tsDeploymentValue(TsDeployRole::TencentProxyLibrary);
      module_ = os_load_library(name.c_str());
    }
    return module_;
  }

private:
  std::mutex mutex_;
  void *module_ = nullptr;
};

ProxyLibrary gLibrary;

uint32_t readU32(const std::vector<uint8_t> &record, size_t at)
{
  return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
         uint32_t(record[at + 3]) << 24;
}

void writeU32(std::vector<uint8_t> &record, size_t at, uint32_t value)
{
  for (int i = 0; i < 4; ++i) record[at + i] = uint8_t(value >> (8 * i));
}

// The zero-terminated UTF-16 host name of the record (all its units when there is no terminator).
std::string readHost(const std::vector<uint8_t> &record)
{
  std::u16string host;
  for (size_t at = TS_TENPROXY_AT_HOST; at < TS_TENPROXY_AT_HOST + TS_TENPROXY_HOST_BYTES; at += 2)
  {
    const char16_t unit = char16_t(record[at] | record[at + 1] << 8);
    if (!unit) break;
    host += unit;
  }
  return tsWideToAnsi(host);
}

// A DNS name or an IPv4 address: labels of letters, digits and '-', separated by single dots. The
// name becomes part of every later login address, so nothing else (user information, a path, a
// port, spaces) may slip in with it.
bool isHostName(const std::string &host)
{
  if (host.empty() || host.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < host.size(); ++i)
  {
    const char c = host[i];
    if (c == '.')
    {
      if (label == 0 || host[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && !(c == '-' && label > 0)) return false;
    if (++label > 63) return false;
  }
  return label > 0 && host.back() != '-';
}
} // namespace

TsSession::TencentLoginAction::TencentLoginAction(TsSession &session, TsSessionKind kind,
                                                  ITessor2SessionCB *callback)
    : CommonLoginAction(session, kind, callback, false)
{
}

bool TsSession::TencentLoginAction::failLocally(Tessor2Result code)
{
  complete(code);
  finish();
  return true;
}

bool TsSession::TencentLoginAction::build(const TsRequestArgs &)
{
  std::string name;
  void *module = gLibrary.get(name);
  if (!module)
  {
    tsLog("Couldn't load library %s", name.c_str());
    return failLocally(R::TENCENT_CLIENT_DLL_LOST);
  }
  ITsTenProxy *proxy = nullptr;
  if (auto invoke = reinterpret_cast<TsTenProxyInvoke>(os_get_proc_address(module, "Invoke")))
    invoke(TS_TENPROXY_COMMAND, &proxy);
  if (!proxy || reinterpret_cast<uintptr_t>(proxy) == ~uintptr_t(0))
  {
    tsLog("Couldn't get Tencent proxy instance");
    return failLocally(R::FAIL);
  }
  bool requestFailed = false;
  const R result = buildWith(*proxy, requestFailed);
  // The object is done with, whatever happened.
  proxy->end7();
  proxy->end6();
  proxy->end5();
  if (result == R::OK) return true;
  // A request that could not be started is reported by the start operation alone.
  return requestFailed ? false : failLocally(result);
}

Tessor2Result TsSession::TencentLoginAction::buildWith(ITsTenProxy &proxy, bool &requestFailed)
{
  if (!proxy.init())
  {
    tsLog("Couldn't init Tencent proxy");
    return R::TENCENT_CLIENT_NOT_RUNNING;
  }
  std::vector<uint8_t> record(TS_TENPROXY_RECORD_SIZE, 0);
  writeU32(record, TS_TENPROXY_AT_SIZE, uint32_t(TS_TENPROXY_RECORD_SIZE));
  if (!proxy.getLoginInfo(record.data()))
  {
    tsLog("Couldn't get QQ login info");
    return R::FAIL;
  }
  const uint32_t userId = readU32(record, TS_TENPROXY_AT_USER_ID);
  const uint32_t signLength = record[TS_TENPROXY_AT_SIGN_LENGTH];
  tsLog("QQ user ID: %u", userId);
  tsLog("QQ sign length: %u", signLength);

  std::vector<uint8_t> cafeSign(TS_TENPROXY_CAFE_SIGN_SIZE, 0);
  uint32_t cafeLength = TS_TENPROXY_CAFE_SIGN_SIZE;
  // A length beyond the buffer cannot be a sign that was copied into it.
  if (!proxy.getSign(TS_TENPROXY_CAFE_SIGN, cafeSign.data(), &cafeLength) || cafeLength > cafeSign.size())
  {
    tsLog("Couldn't get Cyber Cafe sign");
    cafeLength = 0;
  }
  tsLog("QQ Cyber Cafe sign length: %d", int(cafeLength));

  TsHttp::Parts parts{{"qq_id", textPart(std::to_string(userId))},
                      {"qq_sign",
                       {std::string(), TsHttp::Bytes(record.begin() + TS_TENPROXY_AT_SIGN,
                                                     record.begin() + TS_TENPROXY_AT_SIGN + signLength)}}};
  if (cafeLength)
    parts["qq_nc_sign"] = {std::string(), TsHttp::Bytes(cafeSign.begin(), cafeSign.begin() + cafeLength)};

  if (readU32(record, TS_TENPROXY_AT_SERVER_COUNT) == 0)
  {
    tsLog("Tencent server list is empty");
    return R::FAIL;
  }
  // What the library hands out becomes the session's login addresses: checked before anything of it
  // is kept.
  const std::string host = readHost(record);
  const uint32_t port = readU32(record, TS_TENPROXY_AT_PORT);
  if (!isHostName(host))
  {
    tsLog("Tencent login server name is not a host name");
    return R::FAIL;
  }
  if (port == 0 || port > 65535)
  {
    tsLog("Tencent login server port %u is not a port", port);
    return R::FAIL;
  }
  const uint32_t appDataLength = readU32(record, TS_TENPROXY_AT_APP_DATA_LENGTH);
  if (appDataLength > TS_TENPROXY_RECORD_SIZE - TS_TENPROXY_AT_APP_DATA)
  {
    tsLog("Tencent AppData length %u is beyond the login information", appDataLength);
    return R::FAIL;
  }

  std::string appData(reinterpret_cast<const char *>(record.data()) + TS_TENPROXY_AT_APP_DATA, appDataLength);
  if (appDataLength)
    tsLog("Tencent AppData: '%s'", appData.c_str());
  else
    tsLog("Tencent AppData: none");
  session_.setTencentAppData(appData);

  const std::string base = "https://" + host + (port == 443 ? std::string() : ":" + std::to_string(port));
  session_.setStringParam(P::LOGIN_URL, (base + "/login.php").c_str());
  session_.setStringParam(P::TOKEN_LOGIN_URL, (base + "/login_token.php").c_str());
  session_.setStringParam(P::TENCENT_BUY_GOLD_URL, (base + "/purchase_gold.php").c_str());
  session_.setStringParam(P::TENCENT_PAYMENT_CONF_URL, (base + "/payment_conf.php").c_str());

  if (!post(base + "/login.php", std::string(), {}, std::move(parts)))
  {
    requestFailed = true;
    return R::FAIL;
  }
  return R::OK;
}
