#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <set>

#include "tessor2/base/tsClientId.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsString.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/http/TsHttp.h"
#include "tessor2/http/internal/tsCurlOptions.h"
#include "tessor2/http/internal/tsHttpLogMask.h"
#include "tessor2/http/tsCares.h"

namespace
{

const char *methodWord(TsHttp::Method m)
{
  switch (m)
  {
  case TsHttp::POST:
    return "POST";
  case TsHttp::GET:
    return "GET";
  default:
    return "HEAD";
  }
}

void logTerminated(const TsHttp::HttpReq &r)
{
  tsLog("Download of %s terminated", r.url.c_str());
}

// The most room reserved ahead from an announced length: a server may announce far more than it
// sends, and beyond this the body grows as its bytes arrive. 64 MiB takes the larger answers fetched
// whole (the launcher's update archive) in one block; more would be room a short answer never uses,
// which a machine that does not overcommit memory may refuse, and which ThreadSanitizer spends
// seconds clearing the shadow of.
constexpr curl_off_t kMaxReserve = curl_off_t(64) << 20;

// What the body's write function needs of one transfer.
struct BodySink
{
  TsHttp::HttpReq *request;
  CURL *handle;
  bool sized = false;    // room for the announced length has been reserved
  bool tooLarge = false; // the body passed the request's cap
};

void appendBytes(TsHttp::Bytes &to, const char *data, size_t n)
{
  const auto *bytes = reinterpret_cast<const uint8_t *>(data);
  to.insert(to.end(), bytes, bytes + n);
}

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
  auto *sink = static_cast<BodySink *>(user);
  TsHttp::HttpReq &r = *sink->request;
  if (r.isTerminated())
  {
    logTerminated(r);
    return 0; // libcurl ends the transfer with its write error (23)
  }
  if (!sink->sized)
  {
    // The first bytes of the final answer: its length is known now (redirect bodies never come
    // here). A compressed answer announces its encoded length, so the room is only a start.
    sink->sized = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0)
      r.answer.reserve(size_t(std::min(length, kMaxReserve)));
  }
  if (r.maxAnswerBytes && size * count > r.maxAnswerBytes - std::min(r.answer.size(), r.maxAnswerBytes))
  {
    tsLog("Answer of %s is larger than %zu bytes, refused", r.url.c_str(), r.maxAnswerBytes);
    sink->tooLarge = true;
    return 0;
  }
  appendBytes(r.answer, data, size * count);
  return size * count;
}

size_t writeHeader(char *data, size_t size, size_t count, void *user)
{
  auto *r = static_cast<TsHttp::HttpReq *>(user);
  if (r->isTerminated())
  {
    logTerminated(*r);
    return 0;
  }
  appendBytes(r->answerHeaders, data, size * count);
  return size * count;
}

int progress(void *user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t)
{
  auto *r = static_cast<TsHttp::HttpReq *>(user);
  if (r->isTerminated())
  {
    logTerminated(*r);
    return 1; // aborted by callback (42)
  }
  if (!r->callback) return 0;
  int percent = dlTotal >= 1 ? int(double(dlNow) / double(dlTotal) * 100.0) : 0;
  r->callback->onProgress(r->url, percent);
  return 0;
}

// Verbose trace: libcurl's own text and the header lines, never body data, with secrets masked.
int debugTrace(CURL *, curl_infotype type, char *data, size_t size, void *)
{
  if (type == CURLINFO_TEXT || type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT)
  {
    std::string text = tsHttpMaskSecrets(std::string_view(data, size));
    tsLogRaw(text.data(), text.size());
  }
  return 0;
}

} // namespace

TsHttp::HttpReq::HttpReq(TsHttp &client, Method m, std::string u, IHttpCallback *cb)
    : method(m), url(std::move(u)), callback(cb), client_(client)
{
}

std::string TsHttp::HttpReq::encodeBytes(std::string_view value)
{
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value)
  {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += char(c);
    else if (c == ' ')
      out += '+';
    else
    {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string TsHttp::HttpReq::encodeFields(const Fields &fields)
{
  std::string body;
  for (const auto &[name, value] : fields)
  {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    body += encodeBytes(value);
  }
  return body;
}

std::string TsHttp::HttpReq::buildMultipartBody(const Parts &parts, const std::string &boundary)
{
  std::string body;
  for (const auto &[name, part] : parts)
  {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (part.fileName.empty())
      body += "\r\n\r\n";
    else
      body += "; filename=\"" + part.fileName +
              "\"\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
              "binary\r\n\r\n";
    body.append(part.data.begin(), part.data.end());
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

TsHttp::Headers TsHttp::HttpReq::parseHeaders(const Bytes &raw)
{
  Headers map;
  std::string_view text(reinterpret_cast<const char *>(raw.data()), raw.size());
  for (const std::string &line : tsSplitBy(text, "\r\n"))
  {
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      map[tsTrim(line)] = std::string();
    else
      map[tsTrim(std::string_view(line).substr(0, colon))] = tsTrim(std::string_view(line).substr(colon + 1));
  }
  return map;
}

void TsHttp::HttpReq::perform()
{
  if (isTerminated())
  {
    logTerminated(*this);
    // A cancelled request still gets a result, so that its caller does not wait for one forever.
    if (callback) callback->onError(url, CURLE_ABORTED_BY_CALLBACK);
    return;
  }
  if (!client_.usable_)
  {
    // Why is logged once, when the client is made.
    tsLog("Couldn't send request to %s: libcurl is not usable", url.c_str());
    if (callback) callback->onError(url, CURLE_FAILED_INIT);
    return;
  }
  tsLog("Sending %s request to %s", methodWord(method), url.c_str());

  CURL *h = curl_easy_init();
  if (!h)
  {
    tsLog("Couldn't create CURL");
    if (callback) callback->onError(url, CURLE_FAILED_INIT);
    return;
  }
  const Settings s = client_.settings();
  TsCurlOptions opt(h);
  BodySink sink{this, h};

  opt.set(CURLOPT_URL, url.c_str());
  // URLs come from servers too (mirror lines, redirects): only the web protocols are spoken.
  opt.set(CURLOPT_PROTOCOLS_STR, "http,https");
  opt.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  opt.set(CURLOPT_WRITEFUNCTION, writeBody);
  opt.set(CURLOPT_WRITEDATA, &sink);
  opt.set(CURLOPT_HEADERFUNCTION, writeHeader);
  opt.set(CURLOPT_HEADERDATA, this);
  opt.set(CURLOPT_FOLLOWLOCATION, 1L);
  opt.set(CURLOPT_MAXREDIRS, TS_HTTP_MAX_REDIRECTS);
  opt.set(CURLOPT_NOSIGNAL, 1L);
  opt.set(CURLOPT_CONNECTTIMEOUT, long(connectTimeout));
  opt.set(CURLOPT_TIMEOUT, long(totalTimeout));
  opt.set(CURLOPT_LOW_SPEED_LIMIT, s.lowSpeedLimit);
  opt.set(CURLOPT_LOW_SPEED_TIME, long(lowSpeedTime > 0 ? lowSpeedTime : s.lowSpeedTime));
  // An announced length over the cap is refused before the body comes; writeBody checks the rest.
  if (maxAnswerBytes)
    opt.set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(std::min<size_t>(maxAnswerBytes, INT64_MAX)));
  std::string agent = "tessor2 lib";
  if (!s.clientText.empty()) agent += " / " + s.clientText;
  opt.set(CURLOPT_USERAGENT, agent.c_str());
  opt.set(CURLOPT_ACCEPT_ENCODING, "");

  // The peer and its name are verified always: against the host's own bundle when one is set,
  // otherwise against the system's trust store.
  opt.set(CURLOPT_SSL_VERIFYPEER, 1L);
  opt.set(CURLOPT_SSL_VERIFYHOST, 2L);
  auto ca = s.caBundles.find(tsUrlGetHost(url));
  if (ca != s.caBundles.end() && !ca->second.empty()) opt.set(CURLOPT_CAINFO, ca->second.c_str());

  // Installed also without a callback: libcurl calls it about once a second even while no data
  // flows, so a stop request ends a stalled transfer promptly.
  opt.set(CURLOPT_XFERINFOFUNCTION, progress);
  opt.set(CURLOPT_XFERINFODATA, this);
  opt.set(CURLOPT_NOPROGRESS, 0L);

  std::set<std::string> headerLines;
  headerLines.insert("X-Client-Id: " + tsGetClientId());
  std::string body;
  if (!parts.empty())
  {
    // Unique among requests alive together: the time and the address of this request's parts.
    uint64_t now = uint64_t(std::time(nullptr));
    char boundary[32];
    std::snprintf(boundary, sizeof(boundary), "%08X%08X%08X", unsigned(now & 0xffffffffu),
                  unsigned(now >> 32), unsigned(reinterpret_cast<uintptr_t>(&parts) & 0xffffffffu));
    body = buildMultipartBody(parts, boundary);
    headerLines.insert(std::string("Content-Type: multipart/form-data; boundary=") + boundary);
  }
  else
  {
    body = encodeFields(fields);
    if (method == POST) headerLines.insert("Content-Type: application/x-www-form-urlencoded");
  }
  fields.clear();
  parts.clear();
  curl_slist *headerList = nullptr;
  for (const std::string &line : headerLines) headerList = curl_slist_append(headerList, line.c_str());
  opt.set(CURLOPT_HTTPHEADER, headerList);

  std::string fullUrl;
  if (method == POST)
  {
    opt.set(CURLOPT_POST, 1L);
    // Also for an empty body: without post data libcurl would read the body from stdin.
    opt.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    opt.set(CURLOPT_POSTFIELDS, body.c_str());
  }
  else if (method == GET)
  {
    opt.set(CURLOPT_HTTPGET, 1L);
    if (!body.empty())
    {
      // A URL that already carries a query gets the fields joined to it.
      fullUrl = url + (url.find('?') == std::string::npos ? "?" : "&") + body;
      opt.set(CURLOPT_URL, fullUrl.c_str());
    }
  }

  if (s.verbose)
  {
    opt.set(CURLOPT_DEBUGFUNCTION, debugTrace);
    opt.set(CURLOPT_VERBOSE, 1L);
  }

  curl_slist *pins = nullptr;
  if (!s.dnsServers.empty() && opt.result() == CURLE_OK)
  {
    // Bounded like reaching the server, and stopped with the request.
    const int lookupMs = connectTimeout > 0 ? connectTimeout * 1000 : TS_CARES_TIMEOUT_MS;
    pins = tsCaresResolveHosts({url}, s.dnsServers, lookupMs, [this] { return isTerminated(); });
    if (pins) opt.set(CURLOPT_RESOLVE, pins);
  }

  CURLcode rc = opt.result();
  if (rc != CURLE_OK)
    tsLog("Couldn't set libcurl option %s for %s: %s", opt.failedName().c_str(), url.c_str(),
          curl_easy_strerror(rc));
  else if (isTerminated())
  {
    logTerminated(*this);
    rc = CURLE_ABORTED_BY_CALLBACK;
  }
  else
    rc = curl_easy_perform(h);
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
  {
    if (!sink.tooLarge) tsLog("Answer of %s is larger than %zu bytes, refused", url.c_str(), maxAnswerBytes);
    rc = CURLcode(TS_HTTP_ANSWER_TOO_LARGE);
  }
  curl_slist_free_all(headerList);
  curl_slist_free_all(pins);
  const char *ipText = nullptr;
  curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ipText);
  std::string ip = ipText ? ipText : "";

  if (rc != CURLE_OK)
  {
    tsLog("Couldn't send request to %s (IP: %s). Error code = %d (%s)", url.c_str(),
          ip.empty() ? "empty string" : ip.c_str(), int(rc), curl_easy_strerror(rc));
    if (callback) callback->onError(url, int(rc));
  }
  else
  {
    long status = 0;
    double seconds = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_TOTAL_TIME, &seconds);
    tsLog("%s loaded from IP %s with HTTP status code %d (%g seconds, %u bytes answer):", url.c_str(),
          ip.empty() ? "(empty string)" : ip.c_str(), int(status), seconds, unsigned(answer.size()));
    if (callback)
    {
      if (status == 200)
      {
        if (callback->onHeaders(url, parseHeaders(answerHeaders))) callback->onDone(url, answer);
      }
      else
      {
        callback->onHttpStatus(url, int(status));
        callback->onError(url, CURLE_HTTP_RETURNED_ERROR);
      }
    }
  }
  curl_easy_cleanup(h);
}
