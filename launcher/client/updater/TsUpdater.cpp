#include "updater/TsUpdater.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/ITessor2Downloader.h"
#include "tessor2/session/ITessor2Session.h"
#include "updater/internal/runEnd.h"
#include "updater/internal/updaterActions.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/tsUpdater.h"
#include "updater/tsUpdaterCdn.h"
#include "updater/tsUpdaterStatus.h"
#include "updater/tsUpdaterTsp.h"

namespace
{
std::atomic<updater_internal::TsUpdaterFactory> g_factory{nullptr};

// A limit below zero means no limit, as 0 does.
uint32_t bytesPerSecond(int value)
{
  return static_cast<uint32_t>(std::max(value, 0));
}
} // namespace

TsUpdater::TsUpdater(const TsUpdaterOptions &options)
    : options_(options), proxy_(std::make_unique<ProjectCbProxy>()),
      state_(std::make_unique<TsUpdaterState>()), cacheFolders_(std::make_unique<TsUpdaterCacheFolders>(options))
{
}

TsUpdater::~TsUpdater()
{
  // The downloader owns the project and destroys it; no callback reaches the proxy after that.
  project_ = nullptr;
  if (downloader_) downloader_->release();
  if (session_) session_->release();
}

bool TsUpdater::init()
{
  if (!downloader_)
  {
    downloader_ = createDownloader();
    if (downloader_)
    {
      downloader_->setDownloadLimit(bytesPerSecond(options_.down_speed));
      downloader_->setUploadLimit(bytesPerSecond(options_.up_speed));
      downloader_->enableUtp(options_.utp);
      downloader_->enableDht(options_.dht);
      downloader_->enablePeerExchange(options_.peerExchange);
      downloader_->enableTrackerExchange(options_.trackerExchange);
    }
  }
  if (downloader_ && !project_)
  {
    project_ = downloader_->openProject(options_.project.c_str(), options_.folder.c_str(), proxy_.get());
    if (project_)
    {
      if (options_.onlychanged && !options_.old_tsp.empty())
      {
        if (!tsPathExists(options_.old_tsp) || tsIsFolder(options_.old_tsp))
        {
          tsUpdaterPrintLine("File %s doesn't exist", options_.old_tsp.c_str());
          updater_internal::reportError(UPDATER_ERROR_TSP, nullptr);
          return false;
        }
        project_->setPreviousTsp(options_.old_tsp.c_str());
        tsUpdaterPrintLine("Using %s to compare with %s.tsp", options_.old_tsp.c_str(),
                           options_.project.c_str());
      }
      project_->setPackRequestFolder(tsPathJoin(options_.folder, "content").c_str());
      if (options_.allpacks) project_->enableAllPacks();
      if (options_.onlychanged) project_->setOnlyChanged();
      if (options_.onlypacks) project_->setOnlyPacks();
      for (const std::string &exe : options_.ignore_exe) project_->addIgnoredExe(exe.c_str());
    }
  }
  // The session verifies the deployment's package services against its own authority's bundle when
  // it names one (tsCreateSession).
  if (!session_) session_ = createSession();
  return downloader_ && session_ && project_;
}

ITessor2Downloader *TsUpdater::createDownloader()
{
  return tsCreateDownloader();
}

ITessor2Session *TsUpdater::createSession()
{
  return tsCreateSession(nullptr);
}

bool TsUpdater::updateTsp()
{
  DownloadTsp action(*this);
  bool listedAfresh = false;
  const bool installed = tsUpdaterUpdateTsp(options_, session_, &action, &listedAfresh);
  // The list of the manifest just installed marks the game unfinished; the update that follows still
  // finds the previous manifest's files and compares them as usual.
  if (listedAfresh && project_) project_->setUpdateListFromInstall();
  return installed;
}

// The probes started here hold the loader wrapper; tsUpdaterRun stops them before this object, and
// with it the downloader, goes away.
bool TsUpdater::setupTsload()
{
  if (!downloader_) return false;
  std::string refusal;
  const bool ended =
      tsUpdaterSetupTsload(options_, std::make_shared<UpdaterLoaderOf<ITessor2Downloader>>(downloader_), &refusal);
  setNoSourceReason(refusal);
  return ended;
}

void TsUpdater::setNoSourceReason(const std::string &reason)
{
  {
    std::lock_guard<std::mutex> guard(noSourceLock_);
    noSourceReason_ = reason;
  }
  updaterCallback.onNoSourceReason(reason.empty() ? nullptr : reason.c_str());
}

std::string TsUpdater::noSourceReason() const
{
  std::lock_guard<std::mutex> guard(noSourceLock_);
  return noSourceReason_;
}

void TsUpdater::clearCacheFolders()
{
  cacheFolders_->clear();
}

void TsUpdater::saveTspStatus()
{
  tsUpdaterSaveTspStatus(options_, project_ ? project_->getTsp() : nullptr);
}

std::string TsUpdater::statusBlkPath(bool createFolder)
{
  return tsUpdaterStatusBlkPath(options_, createFolder);
}

namespace updater_internal
{

void setUpdaterFactory(TsUpdaterFactory factory)
{
  g_factory.store(factory);
}

std::unique_ptr<TsUpdater> makeUpdater(const TsUpdaterOptions &options)
{
  if (TsUpdaterFactory factory = g_factory.load()) return factory(options);
  return std::make_unique<TsUpdater>(options);
}

} // namespace updater_internal
