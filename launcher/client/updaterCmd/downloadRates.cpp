#include "updaterCmd/downloadRates.h"

#include "tessor2/downloader/ITessor2DownloaderProject.h"

ProgressRates downloadRates(const TsdDownloadStatus *status, bool seeding)
{
  ProgressRates rates;
  // Before the downloader's first status the record holds zeros: nothing is known yet.
  if (!status || status->totalWanted <= 0) return rates;
  if (seeding)
    rates.uploadRate = status->uploadRate;
  else
    rates.downloadRate = int64_t(status->p2pRate) + status->httpRate;
  return rates;
}
