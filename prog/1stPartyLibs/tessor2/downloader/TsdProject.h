// TsdProject: one game folder opened by the downloader (ITessor2DownloaderProject).
//
// The downloader creates projects with tsdCreateProject and destroys them when it is released. A
// project holds the folder's manifest (loaded on demand and reparsed only when the file changed), its
// status and last error, the content-pack selection and the options its actions read, and the action
// manager: the thread that runs one action (TsdProject::Action) at a time. Actions report through the
// notification hooks; TsdProject delivers each report to the client's callback at once, on the action
// thread, while TsdProjectPoll queues them for the client's poll().
//
//   project.queueAction(std::make_unique<MyAction>(project));   // replaces the pending action
//   project.setStatus(TSD_STATUS_DOWNLOADING, false);            // from the action thread
//   project.notifyProgress(42.5f);
//
// The client calls the interface from its thread; the option setters are meant for the time when no
// action runs, but every option is guarded, so an action only ever reads a consistent copy.
#pragma once

#include "tessor2/base/tsCriticalSection.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
#include "tessor2/downloader/TsdClearObsolete.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/tsdTsp.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

class TsdProject : public ITessor2DownloaderProject
{
public:
  class Action;        // TsdProjectAction.h
  class ActionManager; // TsdActionManager.h
  class Download;      // TsdDownloadAction.h
  class CheckFast;     // TsdCheckAction.h
  class Uninstall;     // TsdUninstallAction.h
  class Purify;        // TsdUninstallAction.h
  class Update;        // TsdUpdateAction.h
  class Seed;          // TsdUpdateAction.h

  // Starts the action thread and the obsolete cleaner, and reports onStatus(0, 0) on the calling
  // thread.
  TsdProject(TsdLoader &loader, std::string name, std::string folder, ITessor2DownloaderProjectCB *callback);
  // Stops the running action and the project's threads and waits for them (shutdown()).
  virtual ~TsdProject();
  TsdProject(const TsdProject &) = delete;
  TsdProject &operator=(const TsdProject &) = delete;

  TsdLoader &loader() { return loader_; }
  const std::string &name() const { return name_; }
  const std::string &folder() const { return folder_; }
  const std::string &tspPath() const { return tspPath_; }
  bool fat32() const { return fat32_; }
  ITessor2DownloaderProjectCB *callback() const { return callback_; }

  // Hands an action to the action manager, which owns it from then on: it replaces the pending
  // action (deleted unrun) and asks the current one to stop; it runs once the current one returned.
  void queueAction(std::unique_ptr<Action> action);

  // Options, as copies (any thread).
  TsdNameSet enabledPacks();
  TsdNameSet enabledTags(); // "pack_<name>" of every enabled pack
  std::map<std::string, uint32_t, TsdNameLess> packPriorities();
  bool allPacks() const { return allPacks_; }
  bool onlyChanged() const { return onlyChanged_; }
  bool onlyPacks() const { return onlyPacks_; }
  TsSysPathSet ignoredExes();
  TsPathSet cleanMasks();
  TsPathSet keepMasks();
  std::string previousTspPath(); // empty: the "_old" manifest beside tspPath()
  std::string packRequestFolder();
  // Whether the client said that the update list was written as it installed the manifest
  // (setUpdateListFromInstall); forgets it, so that it serves one update.
  bool takeUpdateListFromInstall() { return updateListFromInstall_.exchange(false); }

  // The detail of a file-system error (the failing paths, one per line).
  std::string errorDetail();
  void clearErrorDetail();
  void setErrorDetail(const std::string &text);
  void appendErrorDetail(const std::string &text);

  // The parsed manifest. Actions use it on the action thread between their loadTsp and their end,
  // and hold tspLock() while they change file records, since getTsp() copies them from the client's
  // thread.
  TsdTspData &tspData() { return tspData_; }
  std::recursive_mutex &tspLock() { return tspLock_; }

  // Loads the manifest when the file changed since the last load (size, modification time to the
  // nanosecond, inode); otherwise keeps the parsed one ("Using previously loaded %s"), with every
  // file state back to 0 when reset is set. False when the file cannot be loaded; the next call then
  // loads again.
  bool loadTsp(bool reset);

  // Status and error, reported only when they change (force reports an equal value too).
  void setStatus(int status, bool force);
  void setError(int code, bool force = false);
  // Back to idle (reported when it was not) with no error and no error detail.
  void resetStatus();

  // Asks the client where an archive entry goes (null: the target path stays); never queued.
  ITessor2String *translatePath(const char *targetPath, const char *entryPath, int archiveKind);

  // The downloader's whole forced-peer set, handed to the running action.
  virtual void addForcedPeer(const TsdEndpointSet &peers);

  // Notification hooks: the only way actions report. TsdProject calls the callback at once.
  virtual void notifyStatus(int newStatus, int oldStatus);
  virtual void notifyProgress(float percent);
  virtual void notifyError(int code);
  virtual void notifyNetStatus(const TsdDownloadStatus *status);
  // onTerminated, then onStatus(0, old) even when the status already was 0.
  virtual void notifyTerminated();
  // Null: onCheckOk; a list: onCheckDone with it (the receiver owns it).
  virtual void notifyCheckDone(ITessor2Strings *files);
  virtual void notifyDownloadDone();
  virtual void notifyUninstallDone();
  virtual void notifyPurifyDone();
  // A null list reports nothing.
  virtual void notifyFilesToDownload(ITessor2Strings *files);
  virtual void notifyPackComplete(const char *pack);
  virtual void notifyTorrentPause(bool paused);
  virtual void notifyStalled(const char *report);

  // Cancels the pending action and asks the current one to stop, keeping the error.
  void stopCurrentAction();

  // ITessor2DownloaderProject
  int getStatus() override { return status_; }
  bool getDownloadStatus(TsdDownloadStatus *out) override;
  ITessor2DownloaderPeers *getPeers() override;
  ITessor2Tsp *getTsp() override;
  const char *getTspPath() override { return tspPath_.c_str(); }
  bool poll() override { return false; }
  void stop() override;
  void stopAction() override;
  bool pause() override;
  bool resume() override;
  bool isPaused() override;
  void startCheck() override;
  void startDownload() override;
  void startUpdate() override;
  void startSeed() override;
  void startUninstall() override;
  void startPurify(const char *const *keep, uint32_t count) override;
  void setPackRequestFolder(const char *folder) override;
  void enablePack(const char *name) override;
  void enableAllPacks() override;
  void setPackPriority(const char *pack, uint32_t priority) override;
  void setOnlyChanged() override;
  void setOnlyPacks() override;
  void disableWin64() override;
  void setPreviousTsp(const char *path) override;
  void addIgnoredExe(const char *path) override;
  // Takes the other project's pack selection; ignored unless the other is open in this downloader.
  void copyPacksFrom(ITessor2DownloaderProject *other) override;
  void addNameToSetA(const char *mask) override;
  void addNameToSetB(const char *mask) override;
  // The error detail; the text stays valid until the next call.
  const char *getErrorDetail() override;
  void setUpdateListFromInstall() override { updateListFromInstall_ = true; }

protected:
  // Stops the actions (the stopping one still reports), then the action thread and the obsolete
  // cleaner, and waits for both. A derived class calls it first in its destructor, so that the last
  // reports reach its own hooks; later calls do nothing.
  void shutdown();

private:
  // What identifies the manifest file's content without reading it.
  struct TspFileId
  {
    bool present = false;
    int64_t size = 0;
    int64_t timeNs = 0;
    ino_t inode = 0;
    dev_t device = 0;
    bool operator==(const TspFileId &) const = default;
  };
  TspFileId readTspFileId() const;
  // A copy of a field guarded by optionsLock_.
  template <class T> T copyLocked(const T &field);

  // Before every start: with enableAllPacks, every pack of the manifest becomes enabled.
  void applyAllPacks();

  TsdLoader &loader_;
  ITessor2DownloaderProjectCB *const callback_;
  const std::string name_;
  const std::string folder_;
  std::string tspPath_;
  bool fat32_ = false;

  // The manifest cache: the parsed file and what identified it when it was parsed.
  std::recursive_mutex tspLock_;
  TsdTspData tspData_;
  TspFileId tspFileId_; // not present: nothing usable is cached

  std::atomic<int> status_{0};
  std::atomic<int> errorCode_{-1};

  // Guards the options and the error detail.
  std::mutex optionsLock_;
  std::string errorDetail_;
  std::string errorDetailOut_; // the copy getErrorDetail() hands out
  std::string previousTspPath_;
  std::string packRequestFolder_;
  TsdNameSet enabledPacks_;
  TsdNameSet enabledTags_;
  std::map<std::string, uint32_t, TsdNameLess> packPriorities_;
  TsSysPathSet ignoredExes_; // programs as the system names them: absolute, kept byte for byte
  TsPathSet cleanMasks_;
  TsPathSet keepMasks_;
  std::atomic<bool> allPacks_{false};
  std::atomic<bool> onlyChanged_{false};
  std::atomic<bool> onlyPacks_{false};
  std::atomic<bool> updateListFromInstall_{false};

  std::unique_ptr<ActionManager> actionManager_;
  TsdClearObsolete obsoleteCleaner_;
  bool shutDown_ = false;
};

// The project object openProject hands out for the folder, reporting to the callback directly or,
// when polled is set, through a poll queue.
std::unique_ptr<TsdProject> tsdCreateProject(TsdLoader &loader, const std::string &name,
                                             const std::string &folder, ITessor2DownloaderProjectCB *callback,
                                             bool polled);
