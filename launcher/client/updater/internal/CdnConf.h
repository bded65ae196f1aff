// The driver's HTTP request callback and the CDN configuration answer it reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tessor2/base/tsEvent.h"
#include "tessor2/http/IHttpCallback.h"
#include "tessor2/http/TsHttp.h"

namespace updater_internal
{

// One request of the driver through the library's HTTP client, waited for by the job's thread.
// Lives on that thread's stack: fetch() returns only after the request's last callback.
class HttpReq : public IHttpCallback
{
public:
  // Starts the request (a GET when get is set, else a POST; an answer over 1 MiB is refused) with
  // this object as its callback and waits until it has finished or the job's stop event is set. True
  // when it finished, whatever its outcome; after a stop the request is cancelled, its end awaited,
  // and the answer is false.
  bool fetch(const std::string &url, const TsHttp::Fields &fields, bool get);

  // Performs the request unless the job is stopping.
  bool onStart(const std::string &url) override;
  // "An error occured: <url> failed (HTTP client error <code>: <why>)" and the report
  // UPDATER_ERROR_HTTP with why as its detail: the HTTP status for an error status ("HTTP status 500").
  void onError(const std::string &url, int code) override;
  // Keeps the status an error status came with, for onError.
  void onHttpStatus(const std::string &url, int status) override;
  // Sets done.
  void onFinish(const std::string &url) override;
  void onProgress(const std::string &url, int percent) override {}

protected:
  TsEvent done;

private:
  std::atomic<bool> skipped_{false}; // onStart refused the request because of a stop
  std::atomic<int> httpStatus_{0};    // the error status the answer came with; 0 for none
};

// The CDN configuration of a project (a JSON answer; the fields are read after fetch() returns).
class CdnConf final : public HttpReq
{
public:
  // Reads an answer whose "status" is exactly "OK" into the fields and sets accepted. An answer that
  // is no JSON object (empty, not JSON, garbage, another JSON value) logs "Couldn't parse answer of
  // %s: %s" with why, and reports UPDATER_ERROR_HTTP with why as its detail ("the CDN configuration at
  // HOST could not be read: the answer is not a JSON object (it begins with \"...\")"); an object
  // whose status is another logs "CDN config error: %s (%s)" with "error" and "status", and keeps
  // the same words as the refusal ("the CDN configuration answered: maintenance (ERROR)").
  // Seed and high-band seed URLs other than http and https, and tracker URLs other than http, https
  // and udp, are logged ("CDN address %s ignored") and left out.
  void onDone(const std::string &url, const std::vector<uint8_t> &body) override;

  bool accepted = false;
  std::string refusal; // why an answer with another status was not taken; empty otherwise
  std::map<int, std::set<std::string>> seeds; // tier (1 and above) -> URLs
  std::set<std::string> highSeeds;
  std::set<std::string> trackers;
  uint32_t speedMin = 0;  // bytes per second
  uint32_t speedGood = 0; // bytes per second
};

// The URL of the CDN configuration request.
std::string cdnConfUrl();

} // namespace updater_internal
