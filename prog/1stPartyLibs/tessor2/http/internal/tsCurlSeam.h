// Test seam of the HTTP client's libcurl set-up: the calls that real libcurl fails only when it is
// broken, built without a feature or out of memory, replaceable so tests can make them fail.
#pragma once

#include <curl/curl.h>

namespace ts_internal
{
struct CurlSeam
{
  // Replaces curl_global_init / curl_global_cleanup when set.
  CURLcode (*globalInit)(long flags) = nullptr;
  void (*globalCleanup)() = nullptr;
  // Replaces the feature bits (CURL_VERSION_*) of curl_version_info when set.
  int (*features)() = nullptr;
  // Asked before each option of a transfer is set; another answer than CURLE_OK is taken as the
  // option's result, and the option is not set.
  CURLcode (*setoptFault)(CURLoption option) = nullptr;
};

// nullptr restores libcurl's own calls. Any thread; set it before the clients it concerns exist.
void set_curl_seam(const CurlSeam *seam);
// The seam in force, null when none is.
const CurlSeam *curl_seam();
} // namespace ts_internal
