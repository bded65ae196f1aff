// app::UpdaterCallback: the download job's reports to the page. Each report of the updater driver
// becomes a map handed to the page's progress function; the seeding stage and the end of a run reach
// its done function; the first error stops the driver.
//
//   app::UpdaterCallback callback(onProgress, onDone);
//   int code = tsUpdaterMain(argv, argc, &callback);
//   callback.reportDone(code);                 // onDone(code, outcome), unless seeding gave onDone(0, ...)
//
// Report maps ({"progress", "stage", "error", ...}, see progressReport.h for the units):
//   stage report     progress -1, stage, error -1
//   error report     progress -1, stage -1, error, "errorDesc"
//   progress report  progress (percent / 100 as a float), stage, error -1, "errorDesc", "tspUpdated";
//                    after an error in the run: progress -1.0, stage -1, the error code
//   speed report     a progress report with a download status in the downloading stage (every fourth
//                    one; samples from the ninth on, averaged over those since the last speed report)
//                    or in the seeding stage (each one; no samples): the speed, time and size values,
//                    "p2pSeeds" and "httpSeeds", then their unit keys; then, while the driver
//                    knows why the download may find no source, "noSourceReason" with its words;
//                    last, while the download gets no new data, "stallReport": the downloader's
//                    report of why (the web seeds that failed, with why and when each is tried next).
//   after the end    (onDone(0) given at seeding) progress reports still pass with the upload and the
//                    peers, but show the end: progress 1.0, nothing left (0 b), no time left (0 s),
//                    whatever the driver's percent and status say. onDone is the last report that
//                    moves the job's figures.
//
// The driver calls the object from several threads at once. Each report is built under the object's
// lock and queued to the page (app::updater_page_invoke) under the same lock, so the page gets whole
// reports in the order they were made; nothing waits for the page. A page loaded anew while the job
// runs takes the reports over (attach) and first gets the state the last reports showed.
#pragma once

#include "hovlan/launcher/SpeedHistory.h"
#include "hovlan/launcher/common/scriptValue.h"
#include "hovlan/launcher/runOutcome.h"
#include "updater/IUpdaterCallback.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace app
{
class UpdaterCallback final : public IUpdaterCallback
{
public:
  // Keeps copies of the page's progress and done functions. A new object has no stage and no error
  // (both -1), no samples, and an empty error text.
  UpdaterCallback(ScriptValue progressFunction, ScriptValue doneFunction);
  // The object does not release the page's functions itself: its owner does, knowing whether a newer
  // job uses the same ones.
  ~UpdaterCallback() = default;

  // The reports go to these functions from now on (a page loaded anew took the job over; the earlier
  // page's functions name nothing any more). The new page gets the last speed report, then onDone(0)
  // when the run is finished (seeding), then the last report sent: in the order the earlier page got
  // them, so that it shows at once what the earlier page showed, the end last. Gives the functions
  // replaced, for their owner to release. Any thread.
  std::pair<ScriptValue, ScriptValue> attach(ScriptValue progressFunction, ScriptValue doneFunction);

  // IUpdaterCallback. Any thread.
  // Stage: ignored once the run is finished (seeding reported). Sets tsp updated for any stage but
  // UPDATER_DOWNLOADING_TSP; discards the samples on UPDATER_DOWNLOADING; on UPDATER_SEEDING discards
  // them and queues onDone(0) ahead of the stage report, and the run is finished.
  void onStage(int stage) override;
  void onProgress(int percent, const TsdDownloadStatus *status) override;
  // Stores the code and the text (null: empty), reports them and asks the driver to stop.
  void onError(int error, const char *detail) override;
  // The list is not used; it is released.
  void onFilesToDownload(ITessor2Strings *files) override;
  // "[libupdater] %s" to the engine log at the debug level.
  void onLog(const char *line) override;
  // Kept (null: none) for the speed reports that follow.
  void onNoSourceReason(const char *reason) override;
  // Kept (null or empty: data comes again, none) for the speed reports that follow.
  void onStalled(const char *report) override;

  // The end of a run with the driver's exit code, and how it ended: restarted when another run
  // follows (a restart or check the player asked for), else completed for a finished run (seeding
  // reported) or code 0, failed for a run that reported an error, else stopped when the launcher
  // closes and failed otherwise. onDone(code, outcome) unless the run is finished (onDone(0,
  // RunOutcome::Completed) was given at seeding). Gives the outcome.
  RunOutcome reportDone(int code, bool restarted = false, bool closing = false);

  // Prepares a restarted run: finished, seeding, error reported and tsp updated cleared, the sample
  // counter 0, the last reports and the stall report forgotten; the stage, the error code and text and
  // the samples are kept.
  void reset();

  // A stop of the current run was asked for (a restart or the shutdown) and the driver's stop was
  // called. A run stops a request made before the driver began it; so when no report of the run
  // has come yet, the first one asks the driver to stop once more.
  void stopRequested();

  ScriptValue progressFunction() const;
  ScriptValue doneFunction() const;

private:
  // Under mutex_: notes a report of the run; true when the driver must be asked to stop again.
  bool noteReport();
  void addSpeedKeys(ScriptValue &report, const TsdDownloadStatus &status) const;
  // Under mutex_: queues the report to the progress function and keeps it for a page that attaches.
  void sendReport(ScriptValue report, bool speedReport);

  mutable std::mutex mutex_; // guards everything below
  ScriptValue progressFunction_;
  ScriptValue doneFunction_;
  bool finished_ = false;       // the seeding stage was reported: onDone has been called
  int32_t stage_ = -1;          // last reported stage
  int32_t errorCode_ = -1;      // last reported error
  bool tspUpdated_ = false;     // a stage other than UPDATER_DOWNLOADING_TSP was reported
  bool seeding_ = false;        // set together with finished_
  bool errorReported_ = false;  // an error was reported in this run
  SpeedHistory samples_;        // download rates since the last speed report
  uint64_t sampleCounter_ = 0;  // status reports received in the downloading stage
  std::string errorText_;       // text of the last error
  std::string noSourceReason_;  // why the download may find no source; empty: nothing known
  std::string stallReport_;     // why the download gets no new data; empty: data comes
  bool reportedInRun_ = false;  // a stage, progress or error report of this run came
  bool stopAgain_ = false;      // a stop was asked for before the run's first report
  ScriptValue lastReport_;      // the last report of the run sent to the page (undefined: none)
  ScriptValue lastSpeedReport_; // the last one of them with speed keys
};
} // namespace app
