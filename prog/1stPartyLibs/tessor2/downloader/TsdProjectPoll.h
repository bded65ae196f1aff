// TsdProjectPoll: a project whose reports wait in a queue until the client takes them, one per
// poll() call, on the client's own thread.
//
//   while (project->poll()) {}   // delivers every queued report, oldest first
//
// Progress reports are coalesced: the queue holds at most one, with the latest value, at the place of
// the latest report. The queue lock is never held while a report is delivered, so a callback may call
// back into the project. Reports still queued when the project is destroyed are dropped, and the lists
// they hold freed.
#pragma once

#include "tessor2/base/tsCriticalSection.h"
#include "tessor2/downloader/TsdProject.h"

#include <deque>
#include <memory>

class PollMessage;

class TsdProjectPoll final : public TsdProject
{
public:
  TsdProjectPoll(TsdLoader &loader, std::string name, std::string folder,
                 ITessor2DownloaderProjectCB *callback);
  // Stops the project first, so that the last reports of a stopping action are still queued.
  ~TsdProjectPoll() override;

  // Delivers the oldest report; true while more are queued. False, calling nothing, on an empty queue.
  bool poll() override;

  // Number of queued reports.
  size_t queued();

  void notifyStatus(int newStatus, int oldStatus) override;
  void notifyProgress(float percent) override;
  void notifyError(int code) override;
  void notifyNetStatus(const TsdDownloadStatus *status) override;
  void notifyTerminated() override;
  void notifyCheckDone(ITessor2Strings *files) override;
  void notifyDownloadDone() override;
  void notifyUninstallDone() override;
  void notifyPurifyDone() override;
  void notifyFilesToDownload(ITessor2Strings *files) override;
  void notifyPackComplete(const char *pack) override;
  void notifyTorrentPause(bool paused) override;
  void notifyStalled(const char *report) override;

private:
  void push(std::unique_ptr<PollMessage> message);

  // Re-entrant: a terminated report queues the status report that follows it under the same lock.
  TsCriticalSection queueLock_;
  std::deque<std::unique_ptr<PollMessage>> queue_;
};
