// ConsoleReporter: the updater command's IUpdaterCallback, and the console of the driver's own text
// (tsUpdaterSetConsoleHook). Stages, progress and the driver's text go to standard output, errors
// ("Error: UPDATER_ERROR_DISK_SPACE: the disk is full (/games/g/a.bin)") and library log lines to
// standard error.
//
// Every stage, report and driver line stands on a line of its own: driver text that has not ended
// its line yet ("Checking files... 0%  ") is ended before anything else is written, and a line break
// of the driver that would only leave a blank line after the progress is dropped.
//
// When standard output is a terminal the progress is one bar line that is redrawn in place, with the
// download speed and a smoothed time left; lines written to the same screen clear it first and it is
// drawn again after them. Elsewhere (a pipe, a file) every change of the percentage is one plain line
// ("45%"). Seeding has no percentage: on a terminal its line says "Seeding" with the upload speed,
// elsewhere its stage line alone stands. When standard error goes where standard output goes (the
// same terminal, or one pipe or file for both), log lines are left out: the driver writes their
// console part itself, so they would show everything twice; the full log is there for a stderr
// redirected apart.
//
//   ConsoleReporter console(stdout, stderr, consoleScreen());
//   // a hook function that calls console.onConsole(text), given to tsUpdaterSetConsoleHook
//   int code = tsUpdaterMain(argv, argc, &console);
//   console.finish();
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "updater/IUpdaterCallback.h"
#include "updaterCmd/progressText.h"

class ConsoleReporter final : public IUpdaterCallback
{
public:
  // Seconds on a monotonic clock.
  using Clock = double (*)();
  static double monotonicSeconds();

  struct Screen
  {
    bool outIsTerminal = false;   // progress as a bar
    bool errOnSameScreen = false; // standard error goes where standard output goes: no log lines
    int columns = 80;             // width of the terminal
  };

  // out and err stay owned by the caller.
  ConsoleReporter(FILE *out, FILE *err, Screen screen, Clock clock = &monotonicSeconds);

  // Any thread; reports are written one at a time.
  void onStage(int stage) override;
  void onProgress(int percent, const TsdDownloadStatus *status) override;
  void onError(int error, const char *detail) override;
  void onFilesToDownload(ITessor2Strings *files) override;
  void onLog(const char *line) override;
  // The driver's console text, as written ("\n" ends a line).
  void onConsole(const char *text);

  // A line of the command's own on standard output (a line end is added), on a line of its own.
  void writeLine(const std::string &line);

  // Ends a line that is still open, so later output starts on a line of its own.
  void finish();

private:
  // Ends the open line: a bar (kept on screen) or driver text.
  void endLineLocked();
  void clearBarLocked();
  void drawBarLocked();
  // Writes one line (a line end is added) to `to`, around a bar on the same screen.
  void writeLineLocked(FILE *to, const std::string &line);
  // One piece of driver text; newline: it ends with a line break.
  void consoleLocked(const std::string &piece, bool newline);

  std::mutex mutex_;
  FILE *out_;
  FILE *err_;
  const Screen screen_;
  const Clock clock_;

  bool barShown_ = false;   // a bar is drawn on the current line of out
  bool textOpen_ = false;   // driver text whose line has not ended is on the current line of out
  bool driverLine_ = false; // the last line ended on out was driver text: its blank lines are kept
  int stage_ = -1;
  int percent_ = -1; // last percentage reported in this stage; -1 before the first
  ProgressRates rates_;
  double lastDraw_ = 0;
  TimeLeftEstimate estimate_;
  DownloadTimeLeft downloadLeft_;
};

// What standard output and standard error of this process are.
ConsoleReporter::Screen consoleScreen();
