/*
 * Connects the client's calls to the action thread. A start call first settles the pack selection,
 * then queues an action object; the running action reads its options as copies and reports back
 * through setStatus, setError and the notify hooks, which end in the client's callback. Two locks
 * split the shared state: tspLock_ covers the cached manifest, optionsLock_ the options and the
 * error detail. Status and error code are atomics, swapped without a lock. Once shutdown() has
 * run, the action manager is gone.
 */
#include "tessor2/downloader/TsdProject.h"

#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsTspPath.h"
#include "tessor2/downloader/TsdActionManager.h"
#include "tessor2/downloader/TsdCheckAction.h"
#include "tessor2/downloader/TsdDownloadAction.h"
#include "tessor2/downloader/TsdProjectAction.h"
#include "tessor2/downloader/TsdProjectPoll.h"
#include "tessor2/downloader/TsdTspStatus.h"
#include "tessor2/downloader/TsdUninstallAction.h"
#include "tessor2/downloader/TsdUpdateAction.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdTypes.h"

#include <sys/stat.h>

// The cleaner is built from the member folder_, because the parameter has been moved from by then.
// This relies on folder_ being declared before obsoleteCleaner_ in the class.
TsdProject::TsdProject(TsdLoader &loader, std::string name, std::string folder,
                       ITessor2DownloaderProjectCB *callback)
    : loader_(loader), callback_(callback), name_(std::move(name)), folder_(std::move(folder)),
      obsoleteCleaner_(folder_)
{
  actionManager_ = std::make_unique<ActionManager>(*this, name_);
  actionManager_->start();
  tspPath_ = tsTspPath(folder_, name_);
  fat32_ = tsdIsFatVolume(folder_);
  if (fat32_) tsLog("FAT32 detected");
  obsoleteCleaner_.start();
  // Still a plain TsdProject here: even a polled project delivers this first report directly.
  status_ = TSD_STATUS_IDLE;
  TsdProject::notifyStatus(TSD_STATUS_IDLE, TSD_STATUS_IDLE);
}

TsdProject::~TsdProject()
{
  shutdown();
}

void TsdProject::shutdown()
{
  // The destructor calls this again after a derived class has done so; the flag makes that second
  // call harmless. It is a plain bool, so calls must not overlap.
  if (shutDown_) return;
  shutDown_ = true;
  stop();
  actionManager_.reset(); // a stopped action reports before the thread ends
  // The event must be set before the wait, or the wait would last until the cleaner ended by
  // itself.
  obsoleteCleaner_.stopEvent().set();
  obsoleteCleaner_.waitFinished(-1);
}

void TsdProject::queueAction(std::unique_ptr<Action> action)
{
  // A null action is ignored. After shutdown() the manager is null, and the action is destroyed
  // unrun when the parameter goes out of scope.
  if (action && actionManager_) actionManager_->queueAction(std::move(action));
}

// --- Options -------------------------------------------------------------------------------------

template <class T> T TsdProject::copyLocked(const T &field)
{
  // The return value is built before the guard is destroyed, so the copy is made entirely under
  // the lock and the caller can use it without one.
  std::lock_guard<std::mutex> lock(optionsLock_);
  return field;
}

TsdNameSet TsdProject::enabledPacks()
{
  return copyLocked(enabledPacks_);
}

TsdNameSet TsdProject::enabledTags()
{
  return copyLocked(enabledTags_);
}

std::map<std::string, uint32_t, TsdNameLess> TsdProject::packPriorities()
{
  return copyLocked(packPriorities_);
}

TsSysPathSet TsdProject::ignoredExes()
{
  return copyLocked(ignoredExes_);
}

TsPathSet TsdProject::cleanMasks()
{
  return copyLocked(cleanMasks_);
}

TsPathSet TsdProject::keepMasks()
{
  return copyLocked(keepMasks_);
}

std::string TsdProject::previousTspPath()
{
  return copyLocked(previousTspPath_);
}

std::string TsdProject::packRequestFolder()
{
  return copyLocked(packRequestFolder_);
}

std::string TsdProject::errorDetail()
{
  return copyLocked(errorDetail_);
}

void TsdProject::clearErrorDetail()
{
  std::lock_guard<std::mutex> lock(optionsLock_);
  errorDetail_.clear();
}

void TsdProject::setErrorDetail(const std::string &text)
{
  std::lock_guard<std::mutex> lock(optionsLock_);
  errorDetail_ = text;
}

void TsdProject::appendErrorDetail(const std::string &text)
{
  std::lock_guard<std::mutex> lock(optionsLock_);
  errorDetail_ += text;
}

const char *TsdProject::getErrorDetail()
{
  // The text goes to a second string because the action thread may change errorDetail_ at any
  // moment, which could free the memory behind a pointer into it. The next call overwrites
  // errorDetailOut_, so a caller that needs the text longer must copy it.
  std::lock_guard<std::mutex> lock(optionsLock_);
  errorDetailOut_ = errorDetail_;
  return errorDetailOut_.c_str();
}

void TsdProject::setPackRequestFolder(const char *folder)
{
  // Clearing the folder leaves the packs already enabled as they are.
  if (!folder || !*folder)
  {
    {
      std::lock_guard<std::mutex> lock(optionsLock_);
      packRequestFolder_.clear();
    }
    tsLog("Content packs list clear");
    return;
  }
  const std::string requests = tsPathInit(folder);
  {
    std::lock_guard<std::mutex> lock(optionsLock_);
    packRequestFolder_ = requests;
    // With all packs on, the request files are not read: applyAllPacks() replaces the selection at
    // the next start anyway.
    if (allPacks_) return;
    enabledPacks_.clear();
    enabledTags_.clear();
  }
  tsLog("Looking for content pack requests in %s", requests.c_str());
  // A request file is named after its pack, with the extension ".rq2".
  for (const std::string &file : tsListFiles(requests, "*.rq2", false))
  {
    // optionsLock_ must be free here, since enablePack() takes it and it is not recursive. A file
    // "maps.rq2" enables the pack "maps" and the tag "pack_maps".
    tsLog("Found pack request %s", file.c_str());
    enablePack(tsPathRemoveExtension(tsPathGetFileName(file)).c_str());
  }
}

void TsdProject::enablePack(const char *name)
{
  if (!name || !*name) return;
  {
    // Pack and tag are added under one lock, so no reader finds the lock free with only one of
    // them in place.
    std::lock_guard<std::mutex> lock(optionsLock_);
    enabledPacks_.insert(name);
    enabledTags_.insert(std::string("pack_") + name);
  }
  tsLog("Enable pack %s", name);
}

void TsdProject::enableAllPacks()
{
  // Only sets the flag; the selection changes at the next start, when applyAllPacks() reads the
  // pack names from the manifest.
  allPacks_ = true;
}

void TsdProject::setPackPriority(const char *pack, uint32_t priority)
{
  if (!pack || !*pack) return;
  {
    std::lock_guard<std::mutex> lock(optionsLock_);
    packPriorities_[pack] = priority;
  }
  // Called after optionsLock_ is released, so code reached from here can read the options without
  // a deadlock. The map keeps the value for later callers of packPriorities().
  actionManager_->setPackPriority(pack, priority);
}

void TsdProject::setOnlyChanged()
{
  onlyChanged_ = true;
}

void TsdProject::setOnlyPacks()
{
  onlyPacks_ = true;
}

void TsdProject::disableWin64()
{
  tsdDisableWin64();
}

void TsdProject::setPreviousTsp(const char *path)
{
  if (!path) return;
  std::lock_guard<std::mutex> lock(optionsLock_);
  // A file the caller names as the system does (a '\\' is part of a name).
  previousTspPath_ = tsSysPathInit(path);
}

void TsdProject::addIgnoredExe(const char *path)
{
  if (!path || !*path) return;
  // An absolute path is a program as the system names it (a '\\' is part of a name); a relative one
  // is a name of the game's own files, below the game folder.
  std::string exe = path[0] == '/' ? tsSysPathInit(path) : tsSysPathJoinName(folder_, path);
  std::lock_guard<std::mutex> lock(optionsLock_);
  ignoredExes_.insert(std::move(exe));
}

void TsdProject::copyPacksFrom(ITessor2DownloaderProject *other)
{
  if (!other || other == this) return;
  // Only a project of this downloader is known to be a TsdProject.
  TsdProject *source = loader_.findOpenProject(other);
  if (!source)
  {
    tsLog("Couldn't copy packs of a project that isn't open in this downloader");
    return;
  }
  // Both sets are copied before this project's own lock is taken. The two projects' locks are thus
  // never held together, and two projects copying from each other cannot deadlock.
  TsdNameSet packs = source->enabledPacks();
  TsdNameSet tags = source->enabledTags();
  std::lock_guard<std::mutex> lock(optionsLock_);
  enabledPacks_ = std::move(packs);
  enabledTags_ = std::move(tags);
}

void TsdProject::addNameToSetA(const char *mask)
{
  // Masks add up over the project's life: a repeated one changes nothing, and no call removes one.
  if (!mask || !*mask) return;
  std::lock_guard<std::mutex> lock(optionsLock_);
  cleanMasks_.insert(mask);
}

void TsdProject::addNameToSetB(const char *mask)
{
  if (!mask || !*mask) return;
  std::lock_guard<std::mutex> lock(optionsLock_);
  keepMasks_.insert(mask);
}

// --- Manifest ------------------------------------------------------------------------------------

TsdProject::TspFileId TsdProject::readTspFileId() const
{
  // Size and second alone miss a rewrite of the same size within one second: the nanosecond time and
  // the inode (a new file renamed over the old one) tell those apart.
  TspFileId id;
  struct stat st
  {
  };
  // A failed stat leaves present false, which loadTsp() and getTsp() treat as no match with the
  // cache.
  if (::stat(tspPath_.c_str(), &st) != 0) return id;
  id.present = true;
  id.size = st.st_size;
  // The cast makes the product 64-bit whatever the width of time_t: 2 s and 5 ns give 2000000005.
  id.timeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.inode = st.st_ino;
  id.device = st.st_dev;
  return id;
}

bool TsdProject::loadTsp(bool reset)
{
  std::lock_guard<std::recursive_mutex> lock(tspLock_);
  // The identity is taken before the parse. If the file changes while it is being read, the stored
  // identity is the older one, so the next call sees a difference and loads again.
  const TspFileId id = readTspFileId();
  if (id.present && id == tspFileId_ && !tspData_.files.empty())
  {
    if (reset)
      for (TsdTspFileRecord &file : tspData_.files) file.state = TSD_FILE_UNKNOWN;
    tsLog("Using previously loaded %s", tspPath_.c_str());
    return true;
  }
  // Forgets the old identity first, so a failed parse, which may leave tspData_ half filled,
  // cannot pass for a cache hit later.
  tspFileId_ = TspFileId();
  if (!tsdLoadTspFile(tspPath_, tspData_, 0)) return false;
  tspFileId_ = id;
  return true;
}

ITessor2Tsp *TsdProject::getTsp()
{
  // loadTsp() locks tspLock_ again on this thread, which works only because the mutex is
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(tspLock_);
  if (!actionManager_->busy())
  {
    if (!loadTsp(false)) return nullptr;
    return new TsdTspStatus(tspData_);
  }
  // The running action works on the parsed manifest: the cache is left to it, and a changed file is
  // read into a copy.
  const TspFileId id = readTspFileId();
  if (id.present && id == tspFileId_ && !tspData_.files.empty()) return new TsdTspStatus(tspData_);
  TsdTspData fresh;
  if (!tsdLoadTspFile(tspPath_, fresh, 0)) return nullptr;
  return new TsdTspStatus(fresh);
}

void TsdProject::applyAllPacks()
{
  // Runs on the thread that calls the start method. When the manifest is missing or unreadable the
  // earlier selection stays, and the start goes on with it.
  if (!allPacks_) return;
  if (!tsPathExists(tspPath_))
  {
    tsLog("Couldn't enable all packs due to %s file is missing", tspPath_.c_str());
    return;
  }
  TsdNameSet packs;
  {
    std::lock_guard<std::recursive_mutex> lock(tspLock_);
    if (actionManager_->busy())
    {
      // The running action owns the cache; the packs come from a fresh parse.
      TsdTspData fresh;
      if (!tsdLoadTspFile(tspPath_, fresh, 0))
      {
        tsLog("Couldn't enable all packs due to %s file error", tspPath_.c_str());
        return;
      }
      packs = fresh.packs;
    }
    else
    {
      // This path also sets the state of a cached manifest's files back to unknown; the busy path
      // above leaves the cache untouched.
      if (!loadTsp(true))
      {
        tsLog("Couldn't enable all packs due to %s file error", tspPath_.c_str());
        return;
      }
      packs = tspData_.packs;
    }
  }
  // tspLock_ is already released here, so the two locks are not nested. The selection is replaced,
  // not extended: a pack enabled by name but absent from the manifest drops out.
  std::lock_guard<std::mutex> lock(optionsLock_);
  enabledPacks_ = packs;
  enabledTags_.clear();
  for (const std::string &pack : packs)
  {
    enabledTags_.insert("pack_" + pack);
    tsLog("Enable pack %s", pack.c_str());
  }
}

// --- Status and reports --------------------------------------------------------------------------

void TsdProject::setStatus(int status, bool force)
{
  // The exchange returns exactly the value it replaced, so two threads setting the status cannot
  // both report the same old one by mistake. Setting an equal status without force stores it and
  // reports nothing.
  const int old = status_.exchange(status);
  if (!force && old == status) return;
  notifyStatus(status, old);
}

void TsdProject::setError(int code, bool force)
{
  // The exchange stands first in the condition so that the code is stored whatever force says.
  if (errorCode_.exchange(code) == code && !force) return;
  notifyError(code);
}

void TsdProject::resetStatus()
{
  // The status is reported before the error is cleared, so a hook that runs at once can still read
  // the detail. The error is cleared without an onError report.
  const int old = status_.exchange(TSD_STATUS_IDLE);
  if (old != TSD_STATUS_IDLE) notifyStatus(TSD_STATUS_IDLE, old);
  errorCode_ = TSD_ERROR_NONE;
  clearErrorDetail();
}

ITessor2String *TsdProject::translatePath(const char *targetPath, const char *entryPath, int archiveKind)
{
  // The caller needs the answer, so this waits for the client's callback on the calling thread.
  return callback_->translatePath(targetPath, entryPath, archiveKind);
}

void TsdProject::addForcedPeer(const TsdEndpointSet &peers)
{
  if (actionManager_) actionManager_->addForcedPeer(peers);
}

void TsdProject::notifyStatus(int newStatus, int oldStatus)
{
  callback_->onStatus(newStatus, oldStatus);
}

void TsdProject::notifyProgress(float percent)
{
  callback_->onProgress(percent);
}

void TsdProject::notifyError(int code)
{
  callback_->onError(code);
}

void TsdProject::notifyNetStatus(const TsdDownloadStatus *status)
{
  callback_->onNetStatus(status);
}

void TsdProject::notifyTerminated()
{
  callback_->onTerminated();
  // Goes through setStatus() and not resetStatus(), so the error code and detail outlive the end
  // of the action until resetStatus() or stop() clears them.
  setStatus(TSD_STATUS_IDLE, true);
}

void TsdProject::notifyCheckDone(ITessor2Strings *files)
{
  if (files)
    callback_->onCheckDone(files);
  else
    callback_->onCheckOk();
}

void TsdProject::notifyDownloadDone()
{
  callback_->onDownloadDone();
}

void TsdProject::notifyUninstallDone()
{
  callback_->onUninstallDone();
}

void TsdProject::notifyPurifyDone()
{
  callback_->onPurifyDone();
}

void TsdProject::notifyFilesToDownload(ITessor2Strings *files)
{
  if (files) callback_->onFilesToDownload(files);
}

void TsdProject::notifyPackComplete(const char *pack)
{
  callback_->onPackComplete(pack);
}

void TsdProject::notifyTorrentPause(bool paused)
{
  callback_->onTorrentPause(paused);
}

void TsdProject::notifyStalled(const char *report)
{
  callback_->onStalled(report);
}

// --- Actions -------------------------------------------------------------------------------------

bool TsdProject::getDownloadStatus(TsdDownloadStatus *out)
{
  if (!out || !actionManager_) return false;
  // Starts false, so the result is right even if the lambda is not called. The action is used only
  // inside withCurrent() and its reference must not be kept.
  bool copied = false;
  actionManager_->withCurrent([&](Action &a) { copied = a.copyDownloadStatus(*out); });
  return copied;
}

ITessor2DownloaderPeers *TsdProject::getPeers()
{
  ITessor2DownloaderPeers *peers = nullptr;
  if (actionManager_) actionManager_->withCurrent([&](Action &a) { peers = a.makePeers(); });
  return peers;
}

void TsdProject::stop()
{
  // Unlike stopAction(), this also forgets the error code and detail. It does not set status_
  // itself.
  stopCurrentAction();
  errorCode_ = TSD_ERROR_NONE;
  clearErrorDetail();
}

void TsdProject::stopCurrentAction()
{
  if (actionManager_) actionManager_->stop();
}

void TsdProject::stopAction()
{
  stopCurrentAction();
}

bool TsdProject::pause()
{
  // Refused in any status but downloading, without a call to the manager. resume() has no such
  // test and returns true in every status.
  if (status_ != TSD_STATUS_DOWNLOADING) return false;
  actionManager_->pause();
  return true;
}

bool TsdProject::resume()
{
  actionManager_->resume();
  return true;
}

bool TsdProject::isPaused()
{
  return actionManager_->isPaused();
}

void TsdProject::startCheck()
{
  // The only start method that calls stop() first, so a check begins with the previous error
  // cleared; the others leave the current action to queueAction().
  stop();
  applyAllPacks();
  queueAction(std::make_unique<CheckFast>(*this));
}

void TsdProject::startDownload()
{
  // Must come before the queueing: once queued, the action may run and read the pack selection on
  // its own thread.
  applyAllPacks();
  queueAction(std::make_unique<Download>(*this, &loader_.storage()));
}

void TsdProject::startUpdate()
{
  applyAllPacks();
  queueAction(std::make_unique<Update>(*this, &loader_.storage()));
}

void TsdProject::startSeed()
{
  applyAllPacks();
  queueAction(std::make_unique<Seed>(*this, &loader_.storage()));
}

void TsdProject::startUninstall()
{
  applyAllPacks();
  queueAction(std::make_unique<Uninstall>(*this, &loader_.storage()));
}

void TsdProject::startPurify(const char *const *keep, uint32_t count)
{
  // The names are copied into strings here, so the client's array is read only during this call. A
  // null array gives an empty list whatever the count, and null entries are skipped.
  TsPathSet keepList;
  // Kept files are named as the system names them (a '\\' is part of a name).
  for (uint32_t i = 0; keep && i < count; ++i)
    if (keep[i]) keepList.insert(tsSysPathInit(keep[i]));
  applyAllPacks();
  queueAction(std::make_unique<Purify>(*this, keepList));
}

std::unique_ptr<TsdProject> tsdCreateProject(TsdLoader &loader, const std::string &name,
                                             const std::string &folder, ITessor2DownloaderProjectCB *callback,
                                             bool polled)
{
  // The kind is fixed for the object's life. Either is owned as a TsdProject, whose virtual
  // destructor lets the owner delete a TsdProjectPoll through the base pointer.
  if (polled) return std::make_unique<TsdProjectPoll>(loader, name, folder, callback);
  return std::make_unique<TsdProject>(loader, name, folder, callback);
}
