// A project callback that records the reports it receives, for loader and project tests.
#pragma once

#include "tessor2/downloader/ITessor2DownloaderProject.h"

#include <mutex>
#include <string>
#include <vector>

// Turns each notification of a project into one line of text and keeps the lines in order of
// arrival, so a test can compare a whole run with a list of strings. Reports may come from one
// thread while the test reads from another: the handlers append through add() and the test reads
// through reports(), both under the same mutex.
class RecordingProjectCallback : public ITessor2DownloaderProjectCB
{
public:
  explicit RecordingProjectCallback(bool polling = false) : polling_(polling) {}
  // Tests derive their own callbacks from this one.
  virtual ~RecordingProjectCallback() = default;

  // Returns a copy made under the lock, so the caller can walk it while further reports arrive.
  std::vector<std::string> reports()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

  void onStatus(int newStatus, int oldStatus) override
  {
    // The new status comes first: a change from 1 to 2 is recorded as "status 2 1".
    add("status " + std::to_string(newStatus) + " " + std::to_string(oldStatus));
  }
  // std::to_string writes six decimals, so 50 becomes "progress 50.000000".
  void onProgress(float percent) override { add("progress " + std::to_string(percent)); }
  void onNetStatus(const TsdDownloadStatus *) override { add("net"); }
  void onPackComplete(const char *pack) override { add(std::string("pack ") + pack); }
  void onTerminated() override { add("terminated"); }
  void onCheckDone(ITessor2Strings *files) override
  {
    add("check done");
    // The receiver has to release the list, which may be null; its contents are not recorded.
    if (files) files->release();
  }
  void onCheckOk() override { add("check ok"); }
  void onDownloadDone() override { add("download done"); }
  void onUninstallDone() override { add("uninstall done"); }
  void onPurifyDone() override { add("purify done"); }
  void onError(int error) override { add("error " + std::to_string(error)); }
  void onTorrentPause(bool paused) override { add(paused ? "paused" : "resumed"); }
  void onStalled(const char *report) override { add(std::string("stalled ") + report); }
  void onFilesToDownload(ITessor2Strings *files) override
  {
    add("files");
    if (files) files->release();
  }
  bool wantsPolling() override { return polling_; }

private:
  void add(std::string report)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(report));
  }

  // Fixed at construction, so wantsPolling() can read it without the lock.
  const bool polling_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};
