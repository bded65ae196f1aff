// TsUpdater: the object of one update job, made by tsUpdaterRun after the options have been read.
//
// tsUpdaterRun calls init(), then run(), and destroys the object before it returns; the job's
// worker threads (probes, downloader, HTTP requests) have ended or been stopped by then. What the
// job reads and reports goes through the process-wide objects of internal/updaterGlobals.h: the
// options, the stop event (every wait of the job also ends when it is set) and the report target.
#pragma once

#include <memory>

struct TsUpdaterOptions;
class ITessor2Session;

class TsUpdater
{
public:
  explicit TsUpdater(const TsUpdaterOptions &options);
  // Releases the session when one was created.
  virtual ~TsUpdater();
  TsUpdater(const TsUpdater &) = delete;
  TsUpdater &operator=(const TsUpdater &) = delete;

  // Creates the downloader with the options' settings, opens the project of the game folder and
  // creates the account session. False when one of them is missing afterwards (exit code 2).
  virtual bool init();

  // The update sequence the options ask for. True when every required action succeeded (exit code
  // 0), false otherwise (exit code 4).
  virtual bool run();

protected:
  const TsUpdaterOptions &options_;
  ITessor2Session *session_ = nullptr;
};

namespace updater_internal
{
// Makes the run object of a run. Tests install their own sequence this way; null restores the
// default (a plain TsUpdater). Set it while no run is active.
using TsUpdaterFactory = std::unique_ptr<TsUpdater> (*)(const TsUpdaterOptions &options);
void setUpdaterFactory(TsUpdaterFactory factory);
std::unique_ptr<TsUpdater> makeUpdater(const TsUpdaterOptions &options);
} // namespace updater_internal
