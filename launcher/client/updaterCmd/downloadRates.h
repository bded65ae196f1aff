// The speed and time left that the downloader's status record of a progress report gives.
#pragma once

#include "updaterCmd/progressText.h"

struct TsdDownloadStatus;

// Download speed (peer-to-peer and HTTP together) and seconds left of the status; all unknown for a
// null status.
ProgressRates downloadRates(const TsdDownloadStatus *status);
