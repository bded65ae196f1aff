#include "updaterCmd/ConsoleReporter.h"

#include <algorithm>
#include <chrono>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessor2/base/ITessor2Strings.h"
#include "updaterCmd/downloadRates.h"

namespace
{
// A bar is redrawn for a new percentage at once, for new speeds at most this often.
constexpr double kRedrawSeconds = 0.25;
} // namespace

double ConsoleReporter::monotonicSeconds()
{
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ConsoleReporter::ConsoleReporter(FILE *out, FILE *err, Screen screen, Clock clock)
    : out_(out), err_(err), screen_(screen), clock_(clock)
{
}

void ConsoleReporter::endBarLocked()
{
  if (!barShown_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  barShown_ = false;
}

void ConsoleReporter::clearBarLocked()
{
  if (!barShown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  barShown_ = false;
}

void ConsoleReporter::drawBarLocked()
{
  if (percent_ < 0) return;
  std::fprintf(out_, "\r%s\033[K", progressBarText(percent_, rates_, screen_.columns).c_str());
  std::fflush(out_);
  barShown_ = true;
  lastDraw_ = clock_();
}

void ConsoleReporter::writeLineLocked(FILE *to, const std::string &line)
{
  const bool onBarScreen = barShown_ && (to == out_ || screen_.errOnSameScreen);
  if (onBarScreen) clearBarLocked();
  std::fputs(line.c_str(), to);
  std::fputc('\n', to);
  std::fflush(to);
  if (onBarScreen) drawBarLocked();
}

void ConsoleReporter::onStage(int stage)
{
  std::lock_guard<std::mutex> lock(mutex_);
  endBarLocked();
  const char *name = tsUpdaterStageName(stage);
  writeLineLocked(out_, "Stage: " + (name ? std::string(name) : std::to_string(stage)));
  percent_ = -1;
}

void ConsoleReporter::onProgress(int percent, const TsdDownloadStatus *status)
{
  std::lock_guard<std::mutex> lock(mutex_);
  percent = std::clamp(percent, 0, 100);
  const double now = clock_();
  if (percent_ < 0 || percent < percent_) estimate_.restart(now, percent);
  const bool changed = percent != percent_;
  percent_ = percent;

  if (!screen_.outIsTerminal)
  {
    if (!changed) return;
    std::fprintf(out_, "%d%%\n", percent);
    std::fflush(out_);
    return;
  }
  rates_ = downloadRates(status);
  if (rates_.secondsLeft < 0) rates_.secondsLeft = estimate_.secondsLeft(now, percent);
  if (changed || now - lastDraw_ >= kRedrawSeconds) drawBarLocked();
}

void ConsoleReporter::onError(int error, const char *detail)
{
  const char *name = tsUpdaterErrorName(error);
  std::string line = "Error: " + (name ? std::string(name) : std::to_string(error));
  if (detail && *detail) line += std::string(" (") + detail + ")";
  std::lock_guard<std::mutex> lock(mutex_);
  writeLineLocked(err_, line);
}

void ConsoleReporter::onFilesToDownload(ITessor2Strings *files)
{
  if (!files) return;
  const std::string line = "Files to download: " + std::to_string(files->count());
  files->release();
  std::lock_guard<std::mutex> lock(mutex_);
  writeLineLocked(out_, line);
}

void ConsoleReporter::onLog(const char *line)
{
  if (!line || screen_.errOnSameScreen) return;
  std::lock_guard<std::mutex> lock(mutex_);
  writeLineLocked(err_, line);
}

void ConsoleReporter::finish()
{
  std::lock_guard<std::mutex> lock(mutex_);
  endBarLocked();
}

ConsoleReporter::Screen consoleScreen()
{
  ConsoleReporter::Screen screen;
  screen.outIsTerminal = isatty(STDOUT_FILENO) != 0;
  struct stat out = {}, err = {};
  screen.errOnSameScreen = screen.outIsTerminal && isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
                           fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) screen.columns = size.ws_col;
  return screen;
}
