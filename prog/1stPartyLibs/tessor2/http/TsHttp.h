// TsHttp: the process-wide HTTP(S) client of the library, over libcurl's easy interface.
//
// The client holds the settings every request shares (time-outs, verbose tracing, a CA bundle per
// host, DNS servers for address pinning, the client text of the user agent) and a pool of request
// threads. Each factory call creates one asynchronous request that runs on its own thread and
// reports to the caller's IHttpCallback there; the pool owns and deletes it.
//
//   TsHttp::Fields f{{"a", "1"}};
//   TsHttp::RequestId r = TsHttp::instance().get("https://host/x", f, &myCallback);
//   ...
//   TsHttp::instance().cancel(r);
//
// Only http and https URLs are fetched; redirects are followed (at most TS_HTTP_MAX_REDIRECTS, and
// only to http and https); TLS peers and host names are always verified. No transfer waits without
// bound: one slower than the low-speed limit for the low-speed time ends with libcurl's time-out
// code (28); a request may also cap the size of its answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tessor2/base/tsThread.h"
#include "tessor2/base/tsThreadPool.h"
#include "tessor2/http/IHttpCallback.h"

enum class TsDeployRole;

// Redirects a transfer follows before it ends with libcurl's too-many-redirects code (47).
constexpr long TS_HTTP_MAX_REDIRECTS = 10;

// An answer refused because it is larger than its request allows: libcurl's code for a file over its
// size limit (63).
constexpr int TS_HTTP_ANSWER_TOO_LARGE = 63;

class TsHttp
{
public:
  enum Method
  {
    POST = 0,
    GET = 1,
    HEAD = 2, // no factory makes one
  };

  using Bytes = std::vector<uint8_t>;
  // Form fields, ordered by unsigned bytes of the name.
  using Fields = std::map<std::string, std::string>;
  using Headers = std::map<std::string, std::string>;

  // One part of a multipart body; an empty file name makes a plain form field.
  struct FilePart
  {
    std::string fileName;
    Bytes data;
  };
  using Parts = std::map<std::string, FilePart>;

  // Names one asynchronous request for cancel(). Ids are never reused in a process, so an id kept
  // after its request has ended never reaches another request. `none` names no request.
  enum class RequestId : uint64_t
  {
    none = 0,
  };

  // The settings shared by every request, as one transfer reads them.
  struct Settings
  {
    int connectTimeout = 15; // seconds
    int totalTimeout = 0;    // seconds, 0 = no limit
    bool verbose = false;
    std::map<std::string, std::string> caBundles; // URL host (exact) -> CA bundle file
    std::set<std::string> dnsServers;             // empty: no address pinning
    std::string clientText;                       // appended to the user agent when set
    // A transfer slower than lowSpeedLimit bytes per second for lowSpeedTime seconds ends with the
    // time-out code (28); 0 in either turns the rule off. A client takes its values from the
    // deployment settings "http_low_speed_limit" and "http_low_speed_time" (1024 and 60).
    long lowSpeedLimit = 1024;
    int lowSpeedTime = 60;
  };

  // What to send and what came back. perform() runs one transfer on the calling thread.
  class HttpReq
  {
  public:
    HttpReq(TsHttp &client, Method method, std::string url, IHttpCallback *callback);
    virtual ~HttpReq() = default;
    HttpReq(const HttpReq &) = delete;
    HttpReq &operator=(const HttpReq &) = delete;

    // True when the request has been asked to stop; false for a plain request.
    virtual bool isTerminated() { return false; }

    // One transfer with the client's current settings, reporting to the callback (onError or
    // onHeaders/onDone; never onStart or onFinish). A request already terminated, or terminated
    // while the transfer is prepared, is not sent and reports onError 42; a handle that cannot be
    // created, or a client whose libcurl is not usable, reports onError 2; an option that cannot
    // be set is logged and the request is not sent (onError with libcurl's code). Releases the
    // fields and parts.
    void perform();

    // Form encoding of a value: ASCII letters and digits stay, ' ' becomes '+', every other byte
    // ('.' included) becomes "%xx" with lower-case hex digits.
    static std::string encodeBytes(std::string_view value);
    // name=value pairs in name order joined with '&'; names unchanged, values by encodeBytes.
    static std::string encodeFields(const Fields &fields);
    // The multipart body of the parts (at least one) with the given boundary.
    static std::string buildMultipartBody(const Parts &parts, const std::string &boundary);
    // The header map of raw header bytes: lines split at "\r\n", each non-empty line split at its
    // first ':' and both halves trimmed; a line without ':' is a name with an empty value; a later
    // line replaces an earlier one of the same name.
    static Headers parseHeaders(const Bytes &raw);

    Method method;
    std::string url; // as created; the query of a GET is appended only for the transfer
    Fields fields;
    Parts parts;
    Bytes answer;            // body bytes received
    Bytes answerHeaders;     // raw header lines received (every response of the transfer)
    IHttpCallback *callback; // may be null; not owned
    int connectTimeout = 0;
    int totalTimeout = 0;
    int lowSpeedTime = 0; // seconds; 0: the client's
    // The largest answer body taken, in bytes (0: no cap). A larger one is refused as soon as it is
    // announced or, without an announced length, once its bytes pass the cap: onError with
    // TS_HTTP_ANSWER_TOO_LARGE.
    size_t maxAnswerBytes = 0;

  protected:
    TsHttp &client_;
  };

  // A request run by its own pool thread named after the URL: onStart, the transfer, onFinish.
  class HttpReqAsync : public HttpReq, public TsBetterThread
  {
  public:
    HttpReqAsync(TsHttp &client, Method method, std::string url, IHttpCallback *callback);
    // Forgets the request for cancel(), sets the stop event and waits for the thread.
    ~HttpReqAsync() override;

    // The stop event is set.
    bool isTerminated() override;

    RequestId id() const { return id_; }

    // No thread could be started for the request: the callback gets onError (2, libcurl's failed
    // initialisation) and onFinish here, on the thread that made the request.
    void startFailed() override;

  protected:
    void run() override;

  private:
    const RequestId id_;
  };

  // The process-wide client, created on first use (thread-safe) and destroyed at exit, which stops
  // every request and waits for them.
  static TsHttp &instance();

  // A client of its own (the self-updater's synchronous requests). Initialises libcurl; when that
  // fails, or libcurl has no TLS support, the reason is logged and every request of this client
  // fails with 2 (libcurl's failed initialisation).
  TsHttp();
  // Stops every request and waits until each has ended (logging the wait once a second), then
  // releases libcurl.
  ~TsHttp();
  TsHttp(const TsHttp &) = delete;
  TsHttp &operator=(const TsHttp &) = delete;

  // Settings. Any thread; a transfer reads a consistent copy when it starts.
  void setConnectTimeout(int seconds);
  void setTotalTimeout(int seconds);
  void setVerbose(bool on);
  // Sets (replaces) the CA bundle file of one URL host; an empty path removes the entry's effect.
  void setCaBundle(const std::string &host, const std::string &path);
  // Verifies the host of a deployment role (tsDeployment.h) against the CA bundle the deployment names
  // for that role (tsDeploymentCaBundle), when it names one; otherwise changes nothing.
  void trustDeploymentCa(TsDeployRole role);
  // Replaces the whole DNS server set ("addr" or "addr:port" each).
  void setDnsServers(const std::set<std::string> &servers);
  void setClientText(const std::string &text);
  // The low-speed rule of later transfers (Settings::lowSpeedLimit, lowSpeedTime).
  void setLowSpeed(long bytesPerSecond, int seconds);
  Settings settings() const;

  // Factories: each starts one request on the pool at once and returns its id (never `none`),
  // which serves only for cancel(); the pool deletes the request after its onFinish.
  // maxAnswerBytes caps the answer's size (HttpReq::maxAnswerBytes; 0: no cap).
  // GET with the fields as query; the client's time-outs and low-speed rule.
  RequestId get(const std::string &url, const Fields &fields, IHttpCallback *callback,
                size_t maxAnswerBytes = 0);
  // GET without fields.
  RequestId getUrl(const std::string &url, IHttpCallback *callback, size_t maxAnswerBytes = 0);
  // GET with explicit connect, total and low-speed times in seconds (0 = the client's).
  RequestId getEx(const std::string &url, const Fields &fields, int connectTimeout, int totalTimeout,
                  int lowSpeedTime, IHttpCallback *callback, size_t maxAnswerBytes = 0);
  // POST with the url-encoded fields.
  RequestId post(const std::string &url, const Fields &fields, IHttpCallback *callback,
                 size_t maxAnswerBytes = 0);
  // POST with explicit connect and total time-outs (0 = the client's).
  RequestId postEx(const std::string &url, const Fields &fields, int connectTimeout, int totalTimeout,
                   IHttpCallback *callback);
  // POST with a multipart/form-data body of the parts.
  RequestId postMultipart(const std::string &url, const Parts &parts, IHttpCallback *callback);

  // Sets the stop event of the request with this id while it is alive; true then. False for
  // `none` or a request already deleted (nothing is touched). The request still reports onError
  // and onFinish.
  bool cancel(RequestId request);

  // Sets the stop event of every request and waits until each has ended (logging the wait once a
  // second). Requests made afterwards run normally.
  void stopAllRequests();

  // A POST of the url-encoded fields performed on the calling thread. True when the answer came
  // with status 200 (body in answer); otherwise false with the libcurl code (22 for another HTTP
  // status) in error. Time-outs of 0 take the client's.
  bool requestSync(const std::string &url, const Fields &fields, int connectTimeout, int totalTimeout,
                   Bytes &answer, int &error);

  // Adds name[0], name[1], ... with the values in set order.
  static void addArrayField(Fields &fields, const std::string &name, const std::set<std::string> &values);

private:
  RequestId startRequest(HttpReqAsync *request);
  void forget(RequestId request);

  bool curlInitialised_ = false; // curl_global_init succeeded (and needs its cleanup)
  bool usable_ = false;          // initialised, with TLS: requests may be sent

  mutable std::mutex settingsMutex_;
  Settings settings_;

  // Requests alive (created and not yet destroyed) by id; cancel() acts only on these, under the
  // lock, so a request cannot be deleted between the look-up and the stop.
  std::mutex liveMutex_;
  std::map<RequestId, HttpReqAsync *> live_;

  TsThreadPool pool_{0};
};
