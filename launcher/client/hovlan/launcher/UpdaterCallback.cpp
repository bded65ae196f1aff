#include "hovlan/launcher/UpdaterCallback.h"

#include "hovlan/launcher/progressReport.h"
#include "hovlan/launcher/updaterDriver.h"
#include "hovlan/launcher/updaterPage.h"

#include "engine2/kernel/debug.h"
#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"

#include <vector>

namespace app
{
namespace
{
ScriptValue symbol(std::string text)
{
  return ScriptValue::string(std::move(text), true);
}

// onDone's arguments for a run that brought the game up to date.
std::vector<ScriptValue> completed()
{
  return {ScriptValue(0), ScriptValue(int32_t(RunOutcome::Completed))};
}
} // namespace

UpdaterCallback::UpdaterCallback(ScriptValue progressFunction, ScriptValue doneFunction)
    : progressFunction_(std::move(progressFunction)), doneFunction_(std::move(doneFunction))
{
}

bool UpdaterCallback::noteReport()
{
  const bool again = stopAgain_;
  reportedInRun_ = true;
  stopAgain_ = false;
  return again;
}

void UpdaterCallback::onStage(int stage)
{
  bool stopAgain;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopAgain = noteReport();
    if (!finished_)
    {
      if (stage != UPDATER_DOWNLOADING_TSP) tspUpdated_ = true;
      stage_ = stage;
      ScriptValue report = make_progress_value();
      report.set("stage", stage);
      if (stage == UPDATER_DOWNLOADING) samples_.clear();
      if (stage == UPDATER_SEEDING)
      {
        samples_.clear();
        // The job is done as far as the page is concerned; seeding goes on until a stop.
        updater_page_invoke(doneFunction_, completed());
        seeding_ = true;
        finished_ = true;
      }
      sendReport(std::move(report), false);
    }
  }
  if (stopAgain) updater_driver().stop();
}

void UpdaterCallback::addSpeedKeys(ScriptValue &report, const TsdDownloadStatus &status) const
{
  const int64_t p2p = samples_.average(SpeedHistory::Field::P2p, 0);
  const int64_t http = samples_.average(SpeedHistory::Field::Http, 0);
  const DisplayAmount p2pSpeed = to_size_units(p2p, AmountKind::Speed);
  const DisplayAmount httpSpeed = to_size_units(http, AmountKind::Speed);
  const DisplayAmount totalSpeed = to_size_units(p2p + http, AmountKind::Speed);
  const DisplayAmount upload = to_size_units(status.uploadRate, AmountKind::Speed);
  // Once the run is finished every file is in place: the status then tells the upload and the
  // peers of the seeding, while what is left and the time left are the end's, 0. The driver's first
  // status of the seeding is the last one of the download, made before its final pieces came, and a
  // seeding status has no time left (-1) since nothing comes in. Before the first sample the speeds
  // read 0, and a time left from the status's rate beside them would contradict them: it is unknown
  // until a speed is measured.
  const int32_t secondsLeft = samples_.size() == 0 ? -1 : status.secondsLeft;
  const DisplayAmount eta = to_time_units(finished_ ? 0 : secondsLeft);
  const DisplayAmount rest = to_size_units(finished_ ? 0 : status.remaining, AmountKind::Size);
  report.set("p2pSpeedValue", p2pSpeed.value);
  report.set("httpSpeedValue", httpSpeed.value);
  report.set("totalSpeedValue", totalSpeed.value);
  report.set("uploadSpeedValue", upload.value);
  report.set("etaValue", eta.value);
  report.set("restSizeValue", rest.value);
  report.set("p2pSeeds", status.bittorrentPeers);
  report.set("httpSeeds", status.httpSeeds);
  report.set("totalSpeedUnits", symbol(totalSpeed.unit));
  report.set("p2pSpeedUnits", symbol(p2pSpeed.unit));
  report.set("httpSpeedUnits", symbol(httpSpeed.unit));
  report.set("uploadSpeedUnits", symbol(upload.unit));
  report.set("restSizeUnits", symbol(rest.unit));
  report.set("etaUnits", symbol(eta.unit));
  if (!noSourceReason_.empty()) report.set("noSourceReason", symbol(noSourceReason_));
  if (!stallReport_.empty()) report.set("stallReport", symbol(stallReport_));
}

void UpdaterCallback::onNoSourceReason(const char *reason)
{
  std::lock_guard<std::mutex> guard(mutex_);
  noSourceReason_ = reason ? reason : "";
}

void UpdaterCallback::onStalled(const char *report)
{
  std::lock_guard<std::mutex> guard(mutex_);
  stallReport_ = report ? report : "";
}

void UpdaterCallback::onProgress(int percent, const TsdDownloadStatus *status)
{
  bool stopAgain;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopAgain = noteReport();
    ScriptValue report = make_progress_value();
    bool speedReport = false;
    if (status && (stage_ == UPDATER_DOWNLOADING || stage_ == UPDATER_SEEDING))
    {
      speedReport = true;
      if (stage_ == UPDATER_DOWNLOADING)
      {
        // The first eight status reports of a download give no samples: its first rates are
        // start-up noise.
        sampleCounter_++;
        if (sampleCounter_ > 8) samples_.add(status->p2pRate, status->httpRate);
        speedReport = sampleCounter_ % 4 == 0;
      }
      if (speedReport)
      {
        addSpeedKeys(report, *status);
        samples_.clear();
      }
    }
    if (errorReported_)
    {
      report.set("progress", -1.0);
      report.set("stage", -1);
      report.set("error", errorCode_);
    }
    else
    {
      // After the end the driver's percentages are the seeding's own (0 as it begins); the job's
      // progress stays complete.
      report.set("progress", finished_ ? 1.0 : percent / 100.0);
      report.set("stage", stage_);
      report.set("error", -1);
    }
    report.set("errorDesc", symbol(errorText_));
    report.set("tspUpdated", tspUpdated_);
    sendReport(std::move(report), speedReport);
  }
  if (stopAgain) updater_driver().stop();
}

void UpdaterCallback::onError(int error, const char *detail)
{
  {
    std::lock_guard<std::mutex> guard(mutex_);
    noteReport();
    errorCode_ = error;
    errorText_ = detail ? detail : "";
    errorReported_ = true;
    ScriptValue report = make_progress_value();
    report.set("error", error);
    report.set("errorDesc", symbol(errorText_));
    sendReport(std::move(report), false);
  }
  // The first error ends the job. Outside the lock: the stop waits for the driver's HTTP requests,
  // whose own reports need it.
  updater_driver().stop();
}

void UpdaterCallback::sendReport(ScriptValue report, bool speedReport)
{
  lastReport_ = report;
  if (speedReport) lastSpeedReport_ = report;
  updater_page_invoke(progressFunction_, {std::move(report)});
}

std::pair<ScriptValue, ScriptValue> UpdaterCallback::attach(ScriptValue progressFunction,
                                                            ScriptValue doneFunction)
{
  std::lock_guard<std::mutex> guard(mutex_);
  std::pair<ScriptValue, ScriptValue> replaced{std::move(progressFunction_), std::move(doneFunction_)};
  progressFunction_ = std::move(progressFunction);
  doneFunction_ = std::move(doneFunction);
  // In the order the earlier page got them: the last speed report may come from the download, before
  // the end, and must not cover the end's figures. The last report of a finished run was sent after
  // onDone(0) (the seeding stage's report at the earliest).
  if (lastSpeedReport_.isMap() && !(lastSpeedReport_ == lastReport_))
    updater_page_invoke(progressFunction_, {lastSpeedReport_});
  if (finished_) updater_page_invoke(doneFunction_, completed());
  if (lastReport_.isMap()) updater_page_invoke(progressFunction_, {lastReport_});
  return replaced;
}

ScriptValue UpdaterCallback::progressFunction() const
{
  std::lock_guard<std::mutex> guard(mutex_);
  return progressFunction_;
}

ScriptValue UpdaterCallback::doneFunction() const
{
  std::lock_guard<std::mutex> guard(mutex_);
  return doneFunction_;
}

void UpdaterCallback::onFilesToDownload(ITessor2Strings *files)
{
  if (files) files->release();
}

void UpdaterCallback::onLog(const char *line)
{
  logdbg("[libupdater] %s", line ? line : "");
}

RunOutcome UpdaterCallback::reportDone(int code, bool restarted, bool closing)
{
  std::lock_guard<std::mutex> guard(mutex_);
  RunOutcome outcome;
  if (restarted)
    outcome = RunOutcome::Restarted;
  else if (finished_ || code == 0)
    outcome = RunOutcome::Completed;
  else if (errorReported_ || !closing)
    outcome = RunOutcome::Failed;
  else
    outcome = RunOutcome::Stopped;
  if (!finished_)
    updater_page_invoke(doneFunction_, {ScriptValue(int32_t(code)), ScriptValue(int32_t(outcome))});
  return outcome;
}

void UpdaterCallback::reset()
{
  std::lock_guard<std::mutex> guard(mutex_);
  finished_ = false;
  seeding_ = false;
  errorReported_ = false;
  tspUpdated_ = false;
  sampleCounter_ = 0;
  stallReport_.clear();
  reportedInRun_ = false;
  stopAgain_ = false;
  lastReport_ = ScriptValue();
  lastSpeedReport_ = ScriptValue();
}

void UpdaterCallback::stopRequested()
{
  std::lock_guard<std::mutex> guard(mutex_);
  if (!reportedInRun_) stopAgain_ = true;
}
} // namespace app
