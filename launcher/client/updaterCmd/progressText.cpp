#include "updaterCmd/progressText.h"

#include <algorithm>
#include <cstdio>

#include "tessor2/base/tsFormat.h"

std::string progressBarText(int percent, const ProgressRates &rates, int columns)
{
  percent = std::clamp(percent, 0, 100);
  char number[8];
  std::snprintf(number, sizeof(number), "%3d%%", percent);
  std::string tail = std::string("  ") + number;
  if (rates.bytesPerSecond >= 0)
    tail += "  " + tsFormatSize(rates.bytesPerSecond, "GB/s", "MB/s", "KB/s", "B/s");
  if (rates.secondsLeft >= 0)
    tail += "  " + tsFormatDuration(rates.secondsLeft, "d", "h", "m", "s") + " left";

  // Two cells for the brackets; one column kept free so the cursor never wraps to the next line.
  const int cells = std::clamp(columns - static_cast<int>(tail.size()) - 3, 10, 50);
  const int filled = cells * percent / 100;
  return "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "]" + tail;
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
