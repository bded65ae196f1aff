// Texts of the updater command's progress display: the bar line for a terminal and the estimate of
// the time left.
#pragma once

#include <cstdint>
#include <string>

// Speed and time left of a download; -1 where unknown.
struct ProgressRates
{
  int64_t bytesPerSecond = -1;
  int secondsLeft = -1;
};

// One progress line for a terminal of `columns` columns (without line end or carriage return):
// "[#########-----------]  45%  1.2MB/s  1m:20s left". The percent is clamped to 0..100; speed and
// time left appear only when known. The bar takes what the texts leave, 10 to 50 cells.
std::string progressBarText(int percent, const ProgressRates &rates, int columns);

// Estimates the time left of a stage from how fast its percentage has grown.
class TimeLeftEstimate
{
public:
  // A new stage (or a percentage that went back) starts measuring again at this moment.
  void restart(double nowSeconds, int percent);
  // Seconds left at this moment and percentage; -1 until two seconds have passed and the
  // percentage has grown since the start.
  int secondsLeft(double nowSeconds, int percent) const;

private:
  double startTime_ = 0;
  int startPercent_ = 0;
};
