#include "updaterCmd/downloadRates.h"

// The downloader's status record is not part of this build: no report carries one yet, and the
// display estimates the time left from the percentages alone.
ProgressRates downloadRates(const TsdDownloadStatus *)
{
  return {};
}
