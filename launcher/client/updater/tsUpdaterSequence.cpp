// The update sequence of TsUpdater: which actions run, in which order, and how each is waited for.
#include <cstdio>
#include <string>
#include <vector>

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/session/ITessor2Results.h"
#include "tessor2/session/ITessor2Session.h"
#include "tessor2/session/Tessor2Result.h"
#include "updater/TsUpdater.h"
#include "updater/internal/runEnd.h"
#include "updater/internal/updaterActions.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/tsUpdater.h"

namespace
{
bool isFile(const std::string &path)
{
  return tsPathExists(path) && !tsIsFolder(path);
}

// A stop asked for: the sequence starts no further step. What a stopped step learnt is kept, but a
// step after it (a clean-up, a status write, a request) would act on answers that never came.
bool stopped()
{
  return updaterStopEvent.isSet();
}

// Why a version check got no answer, for the page and the console: the package master asked and the
// transfer's failure ("Couldn't connect to server"), else what the session's result code means.
std::string versionCheckFailure(ITessor2Session *session, Tessor2Result result)
{
  ITessor2String *text = session ? session->getFailureText(Tessor2ActionType::CheckVersion) : nullptr;
  const std::string reason = text && *text->text() ? text->text() : tsResultCodeName(result, false);
  if (text) text->release();
  return "the version check at the package master " + tsDeploymentValue(TsDeployRole::PackageMaster) +
         " failed: " + reason;
}

// A step that failed on a missing manifest.
bool missingFile(const std::string &path)
{
  updater_internal::reportError(UPDATER_ERROR_TSP, nullptr, "File " + path + " doesn't exist");
  return false;
}
} // namespace

bool TsUpdater::run()
{
  if (options_.uninstall) return uninstall();
  const bool done = sequence();
  if (versionFailure_.empty() || stopped()) return done;
  // Told last and once: the launcher stops a job at the first error it is told, and the installed files
  // were to be checked first. An error of the run's own says enough.
  if (!updater_internal::errorReported())
    updater_internal::reportError(UPDATER_ERROR_HTTP, versionFailure_.c_str(),
                                  "An error occured: " + versionFailure_);
  return false;
}

bool TsUpdater::seeds() const
{
  return options_.seed && versionFailure_.empty();
}

bool TsUpdater::sequence()
{
  const bool newer = !options_.noversion && checkVersion();
  if (stopped()) return false;
  if (newer)
  {
    clearCacheFolders();
    if (!updateTsp() || !updateGame()) return false;
    return options_.clear ? purify() : true;
  }

  if (isFile(options_.tspPath))
  {
    if (options_.onlychanged && !checkPreviousTsp()) return false;
    if (options_.force_check)
      tsUpdaterPrintLine("Fast check was skipped by config value");
    else if (fastCheck())
    {
      if (options_.clear) return purify();
      if (seeds()) seed();
      return true;
    }
  }
  else
  {
    if (options_.noversion) return missingFile(options_.tspPath);
    if (!updateTsp()) return false;
    // The manifest the package master gave is its current one: the version is known now.
    versionFailure_.clear();
  }
  return fullUpdate();
}

bool TsUpdater::fullUpdate()
{
  if (stopped()) return false;
  if (options_.noversion)
  {
    updater_internal::reportError(UPDATER_ERROR, nullptr,
                                  "Fast check failed (or skipped) but game update suppressed, nothing to do");
    return false;
  }
  if (options_.onlychanged && !checkPreviousTsp()) return false;
  if (stopped()) return false;
  clearCacheFolders();
  if (!updateGame()) return false;
  if (options_.clear)
  {
    // A version published while this one was installed: the job starts over with it, with its own
    // options, rather than purify the game after a manifest that is no longer current. The run that
    // starts over finds the version newer, installs it and purifies then; only a package master whose
    // answer goes back and forth sends it round again, which allowRestart bounds.
    if (checkVersion())
    {
      if (restartAllowed_)
      {
        restartAsked_ = true;
        return true;
      }
      tsUpdaterPrintLine("A newer version was published again: this run does not start over once more");
    }
    return purify();
  }
  return true;
}

bool TsUpdater::checkVersion()
{
  if (options_.verbose && announceVersionCheck.exchange(false)) tsUpdaterPrint("Checking game version... ");
  // Without an installed manifest there is no version to compare: that is said as such, and the
  // package master is not asked (its answer could only be about the missing file).
  if (!isFile(options_.tspPath))
  {
    if (options_.verbose) tsUpdaterPrintLine("Failed");
    versionFailure_ = "no installed manifest " + options_.tspPath;
    tsLog("%s", versionFailure_.c_str());
    return false;
  }
  ITessor2ItemProc *items = session_ ? session_->getItemProc() : nullptr;
  bool newer = false;
  Tessor2Result result = Tessor2Result::FAIL;
  if (items)
    result = options_.tag.empty()
                 ? items->checkVersion(options_.folder.c_str(), options_.project.c_str(), &newer)
                 : items->checkVersionTag(options_.folder.c_str(), options_.project.c_str(),
                                          options_.tag.c_str(), &newer);
  // A failed check leaves open whether a newer version exists: the installed files are checked all the
  // same, and the run fails at its end (run()).
  if (result != Tessor2Result::OK)
  {
    if (options_.verbose) tsUpdaterPrintLine("Failed");
    versionFailure_ = versionCheckFailure(session_, result);
    tsLog("%s; checking the installed files", versionFailure_.c_str());
    return false;
  }
  versionFailure_.clear();
  if (options_.verbose && newer) tsUpdaterPrintLine("New version found");
  return newer;
}

bool TsUpdater::checkPreviousTsp()
{
  const std::string previous = options_.old_tsp.empty() ? tsdOldTspPath(options_.tspPath) : options_.old_tsp;
  return isFile(previous) || missingFile(previous);
}

template <class Start> bool TsUpdater::runAction(UpdaterProjectCb &action, Start start)
{
  // After a stop no new work starts on the project: the action fails as a stopped one does. Reports
  // the stopped action still makes then reach no later action either.
  if (stopped()) return false;
  proxy_->bind(&action);
  start();
  return waitAction(action);
}

bool TsUpdater::waitAction(UpdaterProjectCb &action)
{
  action.wait();
  // The project drops its pending and current action; what it reports afterwards reaches nothing.
  if (updaterStopEvent.isSet()) project_->stop();
  proxy_->bind(nullptr);
  if (action.succeeded)
  {
    action.setProgress(100);
    tsUpdaterConsole("\n");
  }
  return action.succeeded;
}

bool TsUpdater::fastCheck()
{
  if (stopped()) return false;
  tsUpdaterPrintFlush("Checking files... 0%%  ");
  updaterCallback.onStage(UPDATER_CHECKING_FAST);
  FastCheckCb check(*this);
  return runAction(check, [this] { project_->startCheck(); });
}

bool TsUpdater::updateGame()
{
  // The status file is not written here: the project has determined no file's state in this run yet
  // (unless a fast check did, which wrote it). The update writes it once its check has (UpdateCb).
  if (stopped()) return false;
  if (!setupTsload() && !stopped())
    tsUpdaterPrintLine("Warning: download routine haven't been properly configured");
  UpdateCb update(*this);
  return runAction(update, [this] { project_->startUpdate(); });
}

bool TsUpdater::purify()
{
  if (stopped()) return false;
  updaterCallback.onStage(UPDATER_PURIFYING);
  tsUpdaterPrintFlush("Removing alien files... 0%%  ");
  TsSysPathSet keep = options_.purifyKeepList;
  keep.insert(statusBlkPath(false));
  std::vector<const char *> texts;
  for (const std::string &path : keep) texts.push_back(path.empty() ? nullptr : path.c_str());
  PurifyCb purify(*this);
  return runAction(purify, [&] { project_->startPurify(texts.data(), static_cast<uint32_t>(texts.size())); });
}

bool TsUpdater::uninstall()
{
  if (stopped()) return false;
  updaterCallback.onStage(UPDATER_UNINSTALLING);
  tsUpdaterPrintFlush("Uninstalling... 0%%  ");
  UninstallCb uninstall(*this);
  return runAction(uninstall, [this] { project_->startUninstall(); });
}

void TsUpdater::seed()
{
  SeedingCb seeding(*this);
  runAction(seeding,
            [this]
            {
              project_->startSeed();
              updaterCallback.onStage(UPDATER_SEEDING);
            });
}
