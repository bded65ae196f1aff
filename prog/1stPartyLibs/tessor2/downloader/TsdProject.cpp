#include "tessor2/downloader/TsdProject.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdTspStatus.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdTsp.h"
#include "tessor2/downloader/tsdTypes.h"

TsdProject::TsdProject(TsdLoader &loader, std::string name, std::string folder, ITessor2DownloaderProjectCB *callback)
  : loader_(loader), callback_(callback), name_(std::move(name)), folder_(std::move(folder)),
    obsoleteCleaner_(folder_)
{
  tspPath_ = tsPathJoin(folder_, name_);
  tsPathSetExtension(tspPath_, ".tsp");
  if (tsdIsFatVolume(folder_)) tsLog("FAT32 detected");
  obsoleteCleaner_.start();
  callback_->onStatus(TSD_STATUS_IDLE, TSD_STATUS_IDLE);
}

TsdProject::~TsdProject() = default;

void TsdProject::addForcedPeer(const TsdEndpointSet &peers) {}

ITessor2Tsp *TsdProject::getTsp()
{
  TsdTspData tsp;
  if (!tsdLoadTspFile(tspPath_, tsp, 0)) return nullptr;
  return new TsdTspStatus(tsp);
}

void TsdProject::stop() {}

void TsdProject::unavailable(const char *action)
{
  tsLog("Action \"%s\" isn't available for %s", action, name_.c_str());
}

void TsdProject::startCheck()
{
  unavailable("Fast files check");
}

void TsdProject::startDownload()
{
  unavailable("Files download");
}

void TsdProject::startUpdate()
{
  unavailable("Files update");
}

void TsdProject::startSeed()
{
  unavailable("Forced seeding");
}

void TsdProject::startUninstall()
{
  unavailable("Uninstall");
}

void TsdProject::startPurify(const char *const *keep, uint32_t count)
{
  unavailable("Purify");
}

void TsdProject::disableWin64()
{
  tsdDisableWin64();
}

std::unique_ptr<TsdProject> tsdCreateProject(TsdLoader &loader, const std::string &name, const std::string &folder,
                                             ITessor2DownloaderProjectCB *callback, bool polled)
{
  return std::make_unique<TsdProject>(loader, name, folder, callback);
}
