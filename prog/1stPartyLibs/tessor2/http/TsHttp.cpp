/*
 * Runs the client side of HTTP requests over libcurl: it keeps the shared settings, builds
 * requests from them and lets a caller stop one by its id. A factory takes a copy of the settings,
 * fills a new request and passes it to startRequest, which lists it in live_ and gives it to the
 * pool. cancel() finds it through that list, and forget() takes it out. requestSync uses neither
 * list nor pool and runs its request on the calling thread. Settings and live requests have
 * separate locks, and no function here holds both.
 */
#include "tessor2/http/TsHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/http/internal/tsCurlSeam.h"

namespace
{

// The outcome of a synchronous request; the body stays in the request.
class SyncOutcome : public IHttpCallback
{
public:
  bool onStart(const std::string &) override { return true; }
  void onDone(const std::string &, const std::vector<uint8_t> &) override { success = true; }
  void onError(const std::string &, int code) override { error = code; }
  void onFinish(const std::string &) override {}
  void onProgress(const std::string &, int) override {}

  // Set by onDone alone, so a transfer that ends in onError leaves it false.
  bool success = false;
  int error = 0;
};

} // namespace

TsHttp &TsHttp::instance()
{
  static TsHttp client;
  return client;
}

TsHttp::TsHttp()
{
  settings_.lowSpeedLimit = tsDeploymentNumber(TsDeployRole::HttpLowSpeedLimit);
  // The deployment number is a long but the field is an int: a value above INT_MAX is capped there
  // instead of being narrowed to some other number.
  settings_.lowSpeedTime = int(std::min<long>(tsDeploymentNumber(TsDeployRole::HttpLowSpeedTime), INT_MAX));
  // A seam may replace single libcurl calls; without a seam, or where its entry is empty, the real
  // function is used.
  const ts_internal::CurlSeam *seam = ts_internal::curl_seam();
  const CURLcode rc =
      seam && seam->globalInit ? seam->globalInit(CURL_GLOBAL_ALL) : curl_global_init(CURL_GLOBAL_ALL);
  // Kept apart from usable_: a libcurl that initialised but lacks TLS refuses requests, yet still
  // needs its cleanup.
  curlInitialised_ = rc == CURLE_OK;
  if (!curlInitialised_)
  {
    tsLog("Couldn't initialise libcurl: %s (%d); every request is refused", curl_easy_strerror(rc), int(rc));
    return;
  }
  // Every service is reached over TLS; a libcurl without it cannot serve this client.
  const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
  const int features = seam && seam->features ? seam->features() : info ? info->features : 0;
  if (!(features & CURL_VERSION_SSL))
  {
    tsLog("libcurl has no TLS support; every request is refused");
    return;
  }
  usable_ = true;
}

TsHttp::~TsHttp()
{
  // Comes first because request threads may still be inside libcurl, and their requests need
  // liveMutex_ and live_ to leave the list.
  pool_.shutdown();
  // Balanced with a successful curl_global_init only: libcurl counts them.
  if (!curlInitialised_) return;
  const ts_internal::CurlSeam *seam = ts_internal::curl_seam();
  if (seam && seam->globalCleanup)
    seam->globalCleanup();
  else
    curl_global_cleanup();
}

void TsHttp::setConnectTimeout(int seconds)
{
  // Factories store the time-out in the request they create, so a change here does not alter the
  // value held by an existing request.
  std::lock_guard<std::mutex> g(settingsMutex_);
  settings_.connectTimeout = seconds;
}

void TsHttp::setTotalTimeout(int seconds)
{
  std::lock_guard<std::mutex> g(settingsMutex_);
  settings_.totalTimeout = seconds;
}

void TsHttp::setVerbose(bool on)
{
  std::lock_guard<std::mutex> g(settingsMutex_);
  settings_.verbose = on;
}

void TsHttp::setCaBundle(const std::string &host, const std::string &path)
{
  std::lock_guard<std::mutex> g(settingsMutex_);
  settings_.caBundles[host] = path;
}

void TsHttp::trustDeploymentCa(TsDeployRole role)
{
  // The scheme is put in front so that the role's value parses as a URL; the resulting host is the
  // exact key of caBundles. No lock is taken here, as setCaBundle locks the non-recursive
  // settingsMutex_ itself.
  const std::string bundle = tsDeploymentCaBundle(role);
  if (!bundle.empty()) setCaBundle(tsUrlGetHost("https://" + tsDeploymentValue(role)), bundle);
}

void TsHttp::setDnsServers(const std::set<std::string> &servers)
{
  std::lock_guard<std::mutex> g(settingsMutex_);
  settings_.dnsServers = servers;
}

void TsHttp::setClientText(const std::string &text)
{
  std::lock_guard<std::mutex> g(settingsMutex_);
  settings_.clientText = text;
}

void TsHttp::setLowSpeed(long bytesPerSecond, int seconds)
{
  // Both values change under one lock, so no copy pairs a new limit with an old time.
  std::lock_guard<std::mutex> g(settingsMutex_);
  settings_.lowSpeedLimit = bytesPerSecond;
  settings_.lowSpeedTime = seconds;
}

TsHttp::Settings TsHttp::settings() const
{
  std::lock_guard<std::mutex> g(settingsMutex_);
  return settings_;
}

TsHttp::RequestId TsHttp::startRequest(HttpReqAsync *request)
{
  const RequestId id = request->id();
  {
    // Listed before the pool gets it: a quick request could otherwise end first, and its stale
    // pointer would then be entered for good. The lock is released before add(), since a callback
    // run there after a failed thread start may call cancel(), which takes it again.
    std::lock_guard<std::mutex> g(liveMutex_);
    live_[id] = request;
  }
  // The request may already be over (and deleted) when add() returns: only the id is used below.
  pool_.add(request);
  return id;
}

void TsHttp::forget(RequestId request)
{
  std::lock_guard<std::mutex> g(liveMutex_);
  live_.erase(request);
}

TsHttp::RequestId TsHttp::get(const std::string &url, const Fields &fields, IHttpCallback *callback,
                              size_t maxAnswerBytes)
{
  return getEx(url, fields, 0, 0, 0, callback, maxAnswerBytes);
}

TsHttp::RequestId TsHttp::getUrl(const std::string &url, IHttpCallback *callback, size_t maxAnswerBytes)
{
  return getEx(url, Fields(), 0, 0, 0, callback, maxAnswerBytes);
}

TsHttp::RequestId TsHttp::getEx(const std::string &url, const Fields &fields, int connectTimeout,
                                int totalTimeout, int lowSpeedTime, IHttpCallback *callback,
                                size_t maxAnswerBytes)
{
  Settings s = settings();
  auto *r = new HttpReqAsync(*this, GET, url, callback);
  r->fields = fields;
  // Zero selects the client's value: with a client setting of 15, an argument of 0 stores 15 and 5
  // stores 5. A caller therefore cannot ask for "no total limit" while the client has one.
  r->connectTimeout = connectTimeout ? connectTimeout : s.connectTimeout;
  r->totalTimeout = totalTimeout ? totalTimeout : s.totalTimeout;
  // Unlike the time-outs, a 0 is stored as it is; the request itself reads it as the client's
  // value.
  r->lowSpeedTime = lowSpeedTime;
  r->maxAnswerBytes = maxAnswerBytes;
  return startRequest(r);
}

TsHttp::RequestId TsHttp::post(const std::string &url, const Fields &fields, IHttpCallback *callback,
                               size_t maxAnswerBytes)
{
  Settings s = settings();
  auto *r = new HttpReqAsync(*this, POST, url, callback);
  r->fields = fields;
  r->connectTimeout = s.connectTimeout;
  r->totalTimeout = s.totalTimeout;
  r->maxAnswerBytes = maxAnswerBytes;
  return startRequest(r);
}

TsHttp::RequestId TsHttp::postEx(const std::string &url, const Fields &fields, int connectTimeout,
                                 int totalTimeout, IHttpCallback *callback)
{
  Settings s = settings();
  auto *r = new HttpReqAsync(*this, POST, url, callback);
  r->fields = fields;
  r->connectTimeout = connectTimeout ? connectTimeout : s.connectTimeout;
  r->totalTimeout = totalTimeout ? totalTimeout : s.totalTimeout;
  return startRequest(r);
}

TsHttp::RequestId TsHttp::postMultipart(const std::string &url, const Parts &parts, IHttpCallback *callback)
{
  Settings s = settings();
  auto *r = new HttpReqAsync(*this, POST, url, callback);
  // Copies all part data, so the caller may free its own once this returns.
  r->parts = parts;
  r->connectTimeout = s.connectTimeout;
  r->totalTimeout = s.totalTimeout;
  return startRequest(r);
}

bool TsHttp::cancel(RequestId request)
{
  if (request == RequestId::none) return false;
  // Held while the stop event is set: the request's destructor takes the same lock to leave the
  // map, so the object cannot vanish in between.
  std::lock_guard<std::mutex> g(liveMutex_);
  auto it = live_.find(request);
  if (it == live_.end()) return false;
  // Only signals. The request may be past its transfer already, and its callback must stay alive
  // until onFinish.
  it->second->stopEvent().set();
  return true;
}

void TsHttp::stopAllRequests()
{
  // Called without liveMutex_, which the requests being waited for need in order to be destroyed.
  pool_.shutdown();
}

bool TsHttp::requestSync(const std::string &url, const Fields &fields, int connectTimeout, int totalTimeout,
                         Bytes &answer, int &error)
{
  Settings s = settings();
  SyncOutcome cb;
  // A plain request is never in live_ or the pool, so neither cancel() nor stopAllRequests()
  // reaches it; the calling thread is held until the transfer ends.
  HttpReq req(*this, POST, url, &cb);
  req.fields = fields;
  req.connectTimeout = connectTimeout ? connectTimeout : s.connectTimeout;
  req.totalTimeout = totalTimeout ? totalTimeout : s.totalTimeout;
  req.perform();
  // Taken from the request rather than copied by the callback: one body in memory, not two.
  answer = cb.success ? std::move(req.answer) : Bytes();
  error = cb.success ? 0 : cb.error;
  return cb.success;
}

void TsHttp::addArrayField(Fields &fields, const std::string &name, const std::set<std::string> &values)
{
  int index = 0;
  for (const std::string &v : values)
  {
    char suffix[32];
    // The values "x" and "y" under the name "id" become id[0]=x and id[1]=y, replacing fields
    // already so named. Fields sort by bytes, so id[10] comes before id[2]; the index, not the
    // position, carries the order.
    std::snprintf(suffix, sizeof(suffix), "[%d]", index++);
    fields[name + suffix] = v;
  }
}
