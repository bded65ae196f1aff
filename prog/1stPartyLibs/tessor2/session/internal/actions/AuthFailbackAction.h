// TsSession::AuthFailbackAction: an authentication-type request that, when its transfer fails, is
// sent once more to the session's failback address.
//
// The retry goes to "https://" + the failback address + the kind's failback path, with the same form
// fields (or multipart parts) and the HTTP client's default time-outs. There is no retry when the
// session's failback setting was off at the action's creation, when the kind has no failback path,
// after a cancel (a cancelled transfer ends with libcurl's code 42, which never retries either), or
// after one retry. The retry's answer is read like a first answer.
#pragma once

#include "tessor2/session/internal/actions/AsyncHttpAction.h"

#include <atomic>
#include <string>
#include <string_view>

class TsSession::AuthFailbackAction : public AsyncHttpAction
{
public:
  // Takes the session's failback setting as it is now.
  AuthFailbackAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);

  void onError(const std::string &url, int code) override;

protected:
  // POSTs the fields (url-encoded) or, when parts is not empty, the parts (multipart) to url, and
  // keeps them with failbackPath for the retry (an empty path: no retry). False when no request was
  // made.
  bool post(const std::string &url, std::string failbackPath, TsHttp::Fields fields,
            TsHttp::Parts parts = {});
  // GETs url without fields, and keeps failbackPath for the retry, which GETs the failback address.
  bool getUrl(const std::string &url, std::string failbackPath);
  // Time-outs in seconds of the first url-encoded request only (0: the HTTP client's); set them
  // before post(). The retry always takes the client's.
  void setFirstTimeouts(int connectTimeout, int totalTimeout);
  // A multipart part carrying the bytes of a text as a plain form field.
  static TsHttp::FilePart textPart(std::string_view text);

private:
  // Sends the kept fields or parts to url, with the first time-outs unless it is the retry.
  bool send(const std::string &url, bool retry);

  const bool failbackAllowed_;
  // Written by the builder before the first request starts, read by the reports afterwards.
  std::string failbackPath_;
  TsHttp::Fields fields_;
  TsHttp::Parts parts_;
  bool get_ = false;
  int connectTimeout_ = 0;
  int totalTimeout_ = 0;
  std::atomic<bool> retried_{false};
};
