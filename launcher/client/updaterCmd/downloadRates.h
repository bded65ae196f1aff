// The speeds that the downloader's status record of a progress report gives.
#pragma once

#include "updaterCmd/progressText.h"

struct TsdDownloadStatus;

// The download speed (peer-to-peer and HTTP together) of the status, or, while seeding, its upload
// speed; the time left stays unknown (the caller averages it). All unknown for a null status and for
// the empty record reported before the downloader's first status.
ProgressRates downloadRates(const TsdDownloadStatus *status, bool seeding);
