#include "updaterCmd/progressText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tessor2/base/tsFormat.h"

namespace
{
// Time over which the download rate is averaged, seconds.
constexpr double kRateAverageSeconds = 10;
// Shortest time over which the fall of the bytes left makes a rate: two reports may come a few
// milliseconds apart (a percentage, then the downloader's new status), and the bytes of a second
// divided by a millisecond are no rate.
constexpr double kRateSampleSeconds = 0.5;

std::string speedText(int64_t bytesPerSecond)
{
  return tsFormatSize(bytesPerSecond, "GB/s", "MB/s", "KB/s", "B/s");
}
} // namespace

std::string progressBarText(int percent, const ProgressRates &rates, int columns)
{
  percent = std::clamp(percent, 0, 100);
  char number[8];
  std::snprintf(number, sizeof(number), "%3d%%", percent);
  std::string tail = std::string("  ") + number;
  if (rates.downloadRate >= 0) tail += "  " + speedText(rates.downloadRate);
  if (rates.uploadRate >= 0) tail += "  up " + speedText(rates.uploadRate);
  if (rates.secondsLeft >= 0)
    tail += "  " + tsFormatDuration(rates.secondsLeft, "d", "h", "m", "s") + " left";

  // Two cells for the brackets; one column kept free so the cursor never wraps to the next line.
  const int cells = std::clamp(columns - static_cast<int>(tail.size()) - 3, 10, 50);
  const int filled = cells * percent / 100;
  return "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "]" + tail;
}

std::string seedingText(const ProgressRates &rates)
{
  return rates.uploadRate >= 0 ? "Seeding  up " + speedText(rates.uploadRate) : "Seeding";
}

void TimeLeftEstimate::restart(double nowSeconds, int percent)
{
  startTime_ = nowSeconds;
  startPercent_ = percent;
}

int TimeLeftEstimate::secondsLeft(double nowSeconds, int percent) const
{
  const double elapsed = nowSeconds - startTime_;
  const int done = percent - startPercent_;
  if (elapsed < 2 || done <= 0 || percent >= 100) return percent >= 100 ? 0 : -1;
  return static_cast<int>(elapsed * (100 - percent) / done + 0.5);
}

void DownloadTimeLeft::restart()
{
  averageRate_ = -1;
  lastRemaining_ = -1;
}

int DownloadTimeLeft::secondsLeft(double nowSeconds, int64_t remainingBytes, int64_t bytesPerSecond)
{
  const double elapsed = nowSeconds - lastTime_;
  if (lastRemaining_ < 0)
    averageRate_ = double(std::max<int64_t>(bytesPerSecond, 0));
  else if (elapsed >= kRateSampleSeconds)
  {
    // The rate that counts is how fast the bytes left went down: the downloader's own figure sums its
    // sources' connections and reads low while they reconnect (a web seed between two files).
    const double rate = double(std::max<int64_t>(lastRemaining_ - remainingBytes, 0)) / elapsed;
    if (averageRate_ < 1)
      averageRate_ = rate; // no data came before: an average with the wait would start far too low
    else
    {
      // An exponential average: each report weighs by the time it stands for.
      const double weight = 1 - std::exp(-elapsed / kRateAverageSeconds);
      averageRate_ += (rate - averageRate_) * weight;
    }
  }
  if (lastRemaining_ < 0 || elapsed >= kRateSampleSeconds)
  {
    lastTime_ = nowSeconds;
    lastRemaining_ = remainingBytes;
  }
  if (remainingBytes <= 0) return 0;
  if (averageRate_ < 1) return -1;
  return static_cast<int>(std::min(double(remainingBytes) / averageRate_ + 0.5, 1e9));
}
