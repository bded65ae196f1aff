// Texts of the updater command's progress display: the bar line for a terminal and the estimates of
// the time left.
#pragma once

#include <cstdint>
#include <string>

// Speeds and time left of a stage; -1 where unknown or not shown.
struct ProgressRates
{
  int64_t downloadRate = -1; // bytes per second
  int64_t uploadRate = -1;   // bytes per second
  int secondsLeft = -1;
};

// One progress line for a terminal of `columns` columns (without line end or carriage return):
// "[#########-----------]  45%  1.2MB/s  up 20.0KB/s  1m:20s left". The percent is clamped to
// 0..100; speeds and time left appear only when known. The bar takes what the texts leave, 10 to 50
// cells.
std::string progressBarText(int percent, const ProgressRates &rates, int columns);

// The line of the seeding stage for a terminal, in place of a bar: seeding has no percentage, only
// the upload speed when known ("Seeding  up 20.0KB/s").
std::string seedingText(const ProgressRates &rates);

// Estimates the time left of a stage from how fast its percentage has grown since the stage began.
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

// Estimates the time left of a download from the downloader's reports: the bytes still to fetch over
// the rate at which they went down, averaged over about ten seconds, so that a rate that swings from
// one second to the next does not make the figure jump. The first report of a stage uses the
// downloader's own rate figure.
class DownloadTimeLeft
{
public:
  // Forgets the reports seen so far.
  void restart();
  // One report at this moment: the seconds left, -1 while the average rate is not above 0.
  int secondsLeft(double nowSeconds, int64_t remainingBytes, int64_t bytesPerSecond);

private:
  double averageRate_ = -1;
  double lastTime_ = 0;
  int64_t lastRemaining_ = -1; // -1: no report yet
};
