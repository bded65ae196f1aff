#include "updaterCmd/downloadRates.h"

#include "tessor2/downloader/ITessor2DownloaderProject.h"

ProgressRates downloadRates(const TsdDownloadStatus *status, bool seeding)
{
  ProgressRates rates;
  if (!status) return rates;
  if (seeding)
    rates.uploadRate = status->uploadRate;
  else
    rates.downloadRate = int64_t(status->p2pRate) + status->httpRate;
  return rates;
}
