/*
 * Holds the process-wide seam pointer, which TsCurlOptions::set reads before each option it tries;
 * the seam object is not copied, so it must outlive its use.
 */
#include "tessor2/http/internal/tsCurlOptions.h"

#include <atomic>

namespace
{
std::atomic<const ts_internal::CurlSeam *> gSeam{nullptr};
} // namespace

void ts_internal::set_curl_seam(const CurlSeam *seam)
{
  gSeam.store(seam);
}

const ts_internal::CurlSeam *ts_internal::curl_seam()
{
  return gSeam.load();
}

std::string TsCurlOptions::failedName() const
{
  const curl_easyoption *known = curl_easy_option_by_id(failed_);
  return known && known->name ? std::string("CURLOPT_") + known->name : std::to_string(int(failed_));
}
