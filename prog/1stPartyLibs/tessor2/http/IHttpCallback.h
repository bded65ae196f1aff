// IHttpCallback: what the caller of an HTTP request implements to hear about it.
//
// Every call of one request comes on that request's own worker thread, in this order: onStart;
// then, when the transfer runs, onProgress calls and exactly one of onError (after onHttpStatus for a
// final HTTP status other than 200) or (onHeaders, then onDone when onHeaders answered true); onFinish
// always last. Callbacks of different requests run
// concurrently, so an object shared by several requests guards its own state. A request whose
// thread cannot be started reports only onError (2) and onFinish, on the thread that made it,
// before the factory returns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IHttpCallback
{
public:
  virtual ~IHttpCallback() = default;

  // Asked before the transfer; false means the request is not performed (only onFinish follows).
  virtual bool onStart(const std::string &url) = 0;
  // The answer body of a transfer that ended with HTTP status 200.
  virtual void onDone(const std::string &url, const std::vector<uint8_t> &body) = 0;
  // The transfer failed: a libcurl result code, 22 for a final HTTP status other than 200, 42 when
  // the request was cancelled before or during its transfer.
  virtual void onError(const std::string &url, int code) = 0;
  // The final HTTP status (404, 500, ...) of a transfer that the server answered with another status
  // than 200, told right before its onError(22), so that the failure can be told with it. Ignored by
  // default.
  virtual void onHttpStatus(const std::string &url, int status) {}
  // The last call for a request, in every case.
  virtual void onFinish(const std::string &url) = 0;
  // Download progress, percent 0 to 100; called on every libcurl progress call.
  virtual void onProgress(const std::string &url, int percent) = 0;
  // The header map of a 200 answer (name -> value, names compared exactly); false suppresses onDone.
  virtual bool onHeaders(const std::string &url, const std::map<std::string, std::string> &headers)
  {
    return true;
  }
};
