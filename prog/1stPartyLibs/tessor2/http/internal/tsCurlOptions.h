// Checked setting of libcurl options for one transfer.
#pragma once

#include <curl/curl.h>

#include <string>

#include "tessor2/http/internal/tsCurlSeam.h"

// Sets options one after another, checking each result. The first failure is kept with its
// option, and the options after it are not set: a transfer missing one of its options (the
// protocol limit, verification, time-outs) must not be sent at all.
class TsCurlOptions
{
public:
  explicit TsCurlOptions(CURL *handle) : handle_(handle) {}

  template <typename T> void set(CURLoption option, T value)
  {
    if (result_ != CURLE_OK) return;
    CURLcode rc = CURLE_OK;
    const ts_internal::CurlSeam *seam = ts_internal::curl_seam();
    if (seam && seam->setoptFault) rc = seam->setoptFault(option);
    if (rc == CURLE_OK) rc = curl_easy_setopt(handle_, option, value);
    if (rc != CURLE_OK)
    {
      result_ = rc;
      failed_ = option;
    }
  }

  // CURLE_OK while every option was set, else the first failure's code.
  CURLcode result() const { return result_; }
  // "CURLOPT_<name>" of the option that failed (its number when libcurl does not know it).
  std::string failedName() const;

private:
  CURL *handle_;
  CURLcode result_ = CURLE_OK;
  CURLoption failed_ = CURLoption(0);
};
