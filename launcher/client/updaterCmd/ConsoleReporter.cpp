#include "updaterCmd/ConsoleReporter.h"

#include <algorithm>
#include <chrono>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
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

void ConsoleReporter::endLineLocked()
{
  if (!barShown_ && !textOpen_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  driverLine_ = textOpen_;
  barShown_ = false;
  textOpen_ = false;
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
  const bool seeding = stage_ == UPDATER_SEEDING;
  if (percent_ < 0 && !seeding) return;
  if (textOpen_) endLineLocked();
  const std::string line = seeding ? seedingText(rates_) : progressBarText(percent_, rates_, screen_.columns);
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  std::fflush(out_);
  barShown_ = true;
  lastDraw_ = clock_();
}

void ConsoleReporter::writeLineLocked(FILE *to, const std::string &line)
{
  const bool sameScreen = to == out_ || screen_.errOnSameScreen;
  const bool redraw = sameScreen && barShown_;
  if (redraw) clearBarLocked();
  if (sameScreen && textOpen_) endLineLocked();
  std::fputs(line.c_str(), to);
  std::fputc('\n', to);
  std::fflush(to);
  if (to == out_) driverLine_ = false;
  if (redraw) drawBarLocked();
}

void ConsoleReporter::consoleLocked(const std::string &piece, bool newline)
{
  if (!piece.empty())
  {
    if (barShown_ && newline)
    {
      // A whole line while the bar shows: above the bar, which is drawn again below it.
      clearBarLocked();
      std::fputs(piece.c_str(), out_);
      std::fputc('\n', out_);
      drawBarLocked();
      return;
    }
    if (barShown_) endLineLocked();
    std::fputs(piece.c_str(), out_);
    textOpen_ = true;
  }
  if (!newline)
  {
    std::fflush(out_);
    return;
  }
  if (textOpen_ || barShown_)
    endLineLocked();
  else if (driverLine_)
  {
    // A blank line between lines of the driver's own text (the usage text has them); one after a
    // progress or stage line would only be a stray gap.
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}

void ConsoleReporter::onConsole(const char *text)
{
  if (!text) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string rest = text;
  for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
    consoleLocked(rest.substr(0, end), true);
  if (!rest.empty()) consoleLocked(rest, false);
}

void ConsoleReporter::onStage(int stage)
{
  std::lock_guard<std::mutex> lock(mutex_);
  endLineLocked();
  const char *name = tsUpdaterStageName(stage);
  writeLineLocked(out_, "Stage: " + (name ? std::string(name) : std::to_string(stage)));
  stage_ = stage;
  percent_ = -1;
  rates_ = ProgressRates();
  downloadLeft_.restart();
  // Seeding has a line of its own, shown at once on a terminal.
  if (stage == UPDATER_SEEDING && screen_.outIsTerminal) drawBarLocked();
}

void ConsoleReporter::onProgress(int percent, const TsdDownloadStatus *status)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const double now = clock_();
  if (stage_ == UPDATER_SEEDING)
  {
    // Seeding has no percentage (the driver reports 0 with each status, and 100 as the job ends): on
    // a terminal its line shows the upload speed; elsewhere nothing is written.
    if (!screen_.outIsTerminal) return;
    rates_ = downloadRates(status, true);
    if (!barShown_ || now - lastDraw_ >= kRedrawSeconds) drawBarLocked();
    return;
  }
  percent = std::clamp(percent, 0, 100);
  if (percent_ < 0 || percent < percent_) estimate_.restart(now, percent);
  const bool changed = percent != percent_;
  percent_ = percent;

  if (!screen_.outIsTerminal)
  {
    if (!changed) return;
    if (textOpen_) endLineLocked();
    std::fprintf(out_, "%d%%\n", percent);
    std::fflush(out_);
    driverLine_ = false;
    return;
  }
  rates_ = downloadRates(status, false);
  if (rates_.downloadRate >= 0)
    rates_.secondsLeft = downloadLeft_.secondsLeft(now, status->remaining, rates_.downloadRate);
  else if (!status)
    rates_.secondsLeft = estimate_.secondsLeft(now, percent);
  if (changed || !barShown_ || now - lastDraw_ >= kRedrawSeconds) drawBarLocked();
}

void ConsoleReporter::onError(int error, const char *detail)
{
  // The code for scripts and searches, then what it means in words.
  const char *name = tsUpdaterErrorName(error);
  const std::string line = "Error: " + (name ? std::string(name) : std::to_string(error)) + ": " +
                           tsUpdaterErrorReason(error, detail);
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

void ConsoleReporter::writeLine(const std::string &line)
{
  std::lock_guard<std::mutex> lock(mutex_);
  writeLineLocked(out_, line);
}

void ConsoleReporter::finish()
{
  std::lock_guard<std::mutex> lock(mutex_);
  endLineLocked();
}

ConsoleReporter::Screen consoleScreen()
{
  ConsoleReporter::Screen screen;
  screen.outIsTerminal = isatty(STDOUT_FILENO) != 0;
  struct stat out = {}, err = {};
  if (fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0)
  {
    // The same terminal, or one pipe or file for both ("2>&1 | less").
    const bool sameFile = out.st_dev == err.st_dev && out.st_ino == err.st_ino;
    const bool sameTerminal = screen.outIsTerminal && isatty(STDERR_FILENO) && out.st_rdev == err.st_rdev;
    screen.errOnSameScreen = sameFile || sameTerminal;
  }
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) screen.columns = size.ws_col;
  return screen;
}
