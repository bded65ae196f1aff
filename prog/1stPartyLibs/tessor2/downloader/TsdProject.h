// TsdProject: one game folder opened by the downloader (ITessor2DownloaderProject).
//
// The downloader creates projects with tsdCreateProject and destroys them when it is released. A
// project knows its downloader, name, folder and manifest path, empties the folder's ".obsolete"
// sub-folder in the background, and reports its first status (0, 0) before openProject returns.
// Actions (check, download, update, seed, uninstall, purify) do not run on it yet: a start operation
// only logs that the action is unavailable, and the operations that reach a running action answer as
// they do while none runs.
#pragma once

#include "tessor2/downloader/ITessor2DownloaderProject.h"
#include "tessor2/downloader/TsdClearObsolete.h"
#include "tessor2/downloader/TsdLoader.h"

#include <atomic>
#include <memory>
#include <string>

class TsdProject : public ITessor2DownloaderProject
{
public:
  // Starts the obsolete cleaner and reports onStatus(0, 0) on the calling thread.
  TsdProject(TsdLoader &loader, std::string name, std::string folder, ITessor2DownloaderProjectCB *callback);
  // Stops the project's threads and waits for them.
  virtual ~TsdProject();
  TsdProject(const TsdProject &) = delete;
  TsdProject &operator=(const TsdProject &) = delete;

  TsdLoader &loader() { return loader_; }
  const std::string &name() const { return name_; }
  const std::string &folder() const { return folder_; }
  ITessor2DownloaderProjectCB *callback() const { return callback_; }

  // The downloader's whole forced-peer set, handed over whenever a forced peer is added; the running
  // download connects to them.
  virtual void addForcedPeer(const TsdEndpointSet &peers);

  // ITessor2DownloaderProject
  int getStatus() override { return status_; }
  bool getDownloadStatus(TsdDownloadStatus *out) override { return false; }
  ITessor2DownloaderPeers *getPeers() override { return nullptr; }
  ITessor2Tsp *getTsp() override;
  const char *getTspPath() override { return tspPath_.c_str(); }
  bool poll() override { return false; }
  void stop() override;
  void stopAction() override {}
  bool pause() override { return false; }
  bool resume() override { return true; }
  bool isPaused() override { return false; }
  void startCheck() override;
  void startDownload() override;
  void startUpdate() override;
  void startSeed() override;
  void startUninstall() override;
  void startPurify(const char *const *keep, uint32_t count) override;
  void setPackRequestFolder(const char *folder) override {}
  void enablePack(const char *name) override {}
  void enableAllPacks() override {}
  void setPackPriority(const char *pack, uint32_t priority) override {}
  void setOnlyChanged() override {}
  void setOnlyPacks() override {}
  void disableWin64() override;
  void setPreviousTsp(const char *path) override {}
  void addIgnoredExe(const char *path) override {}
  void copyPacksFrom(ITessor2DownloaderProject *other) override {}
  void addNameToSetA(const char *mask) override {}
  void addNameToSetB(const char *mask) override {}
  const char *getErrorDetail() override { return ""; }

private:
  void unavailable(const char *action);

  TsdLoader &loader_;
  ITessor2DownloaderProjectCB *const callback_;
  const std::string name_;
  const std::string folder_;
  std::string tspPath_;
  std::atomic<int> status_{0};
  TsdClearObsolete obsoleteCleaner_;
};

// The project object openProject hands out for the folder, reporting to the callback (through a poll
// queue when polled is set, once polled projects exist; until then every project reports directly).
std::unique_ptr<TsdProject> tsdCreateProject(TsdLoader &loader, const std::string &name, const std::string &folder,
                                             ITessor2DownloaderProjectCB *callback, bool polled);
