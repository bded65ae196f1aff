/*
 * Turns each report of a project into a message object and holds it in a queue until poll hands it
 * to the callback. The notify methods append at the back and poll takes from the front, so reports
 * arrive in the order they were made. One lock guards the queue on both sides.
 */
#include "tessor2/downloader/TsdProjectPoll.h"

#include "tessor2/downloader/internal/tsdPollMessages.h"
#include "tessor2/downloader/tsdTypes.h"

#include <algorithm>

TsdProjectPoll::TsdProjectPoll(TsdLoader &loader, std::string name, std::string folder,
                               ITessor2DownloaderProjectCB *callback)
    : TsdProject(loader, std::move(name), std::move(folder), callback)
{
}

TsdProjectPoll::~TsdProjectPoll()
{
  // Comes before the clearing, while the overrides and the queue still exist, because a report
  // made during the shutdown is still pushed here.
  shutdown();
  std::lock_guard<TsCriticalSection> lock(queueLock_);
  queue_.clear();
}

void TsdProjectPoll::push(std::unique_ptr<PollMessage> message)
{
  std::lock_guard<TsCriticalSection> lock(queueLock_);
  queue_.push_back(std::move(message));
}

size_t TsdProjectPoll::queued()
{
  std::lock_guard<TsCriticalSection> lock(queueLock_);
  return queue_.size();
}

bool TsdProjectPoll::poll()
{
  // Ownership leaves the queue under the lock, so dispatch can run without it.
  std::unique_ptr<PollMessage> message;
  {
    std::lock_guard<TsCriticalSection> lock(queueLock_);
    if (queue_.empty()) return false;
    message = std::move(queue_.front());
    queue_.pop_front();
  }
  message->dispatch(*callback());
  // Freed before the lock is taken again, so that destroying a report and what it holds doesn't
  // block the threads that queue new ones.
  message.reset();
  std::lock_guard<TsCriticalSection> lock(queueLock_);
  // Read after the dispatch, so a report that the callback itself caused counts as well.
  return !queue_.empty();
}

void TsdProjectPoll::notifyStatus(int newStatus, int oldStatus)
{
  push(std::make_unique<PollMessageStatus>(newStatus, oldStatus));
}

void TsdProjectPoll::notifyProgress(float percent)
{
  // Erasing and appending share one lock: 10%, error, 20% becomes error, 20%, with no second
  // progress slipping in between.
  std::lock_guard<TsCriticalSection> lock(queueLock_);
  // Only the latest progress matters to a client that polls rarely.
  std::erase_if(queue_,
                [](const std::unique_ptr<PollMessage> &m) { return m->cast(TSD_RTTI_PROGRESS) != nullptr; });
  queue_.push_back(std::make_unique<PollMessageProgress>(percent));
}

void TsdProjectPoll::notifyError(int code)
{
  push(std::make_unique<PollMessageError>(code));
}

void TsdProjectPoll::notifyNetStatus(const TsdDownloadStatus *status)
{
  if (status) push(std::make_unique<PollMessageNetStatus>(*status));
}

void TsdProjectPoll::notifyTerminated()
{
  // Both under one lock, so that no other report comes between them.
  std::lock_guard<TsCriticalSection> lock(queueLock_);
  // Queued ahead of setStatus, so the client hears of the termination before the idle status.
  queue_.push_back(std::make_unique<PollMessageTerminated>());
  setStatus(TSD_STATUS_IDLE, true);
}

void TsdProjectPoll::notifyCheckDone(ITessor2Strings *files)
{
  push(std::make_unique<PollMessageCheckDone>(files));
}

void TsdProjectPoll::notifyDownloadDone()
{
  push(std::make_unique<PollMessageDownloadDone>());
}

void TsdProjectPoll::notifyUninstallDone()
{
  push(std::make_unique<PollMessageUninstallDone>());
}

void TsdProjectPoll::notifyPurifyDone()
{
  push(std::make_unique<PollMessagePurifyDone>());
}

void TsdProjectPoll::notifyFilesToDownload(ITessor2Strings *files)
{
  // Without a list nothing is queued, whereas notifyCheckDone queues its report even for null.
  if (files) push(std::make_unique<PollMessageFilesToDownload>(files));
}

void TsdProjectPoll::notifyPackComplete(const char *pack)
{
  push(std::make_unique<PollMessagePackComplete>(pack));
}

void TsdProjectPoll::notifyTorrentPause(bool paused)
{
  push(std::make_unique<PollMessageTorrentPause>(paused));
}

void TsdProjectPoll::notifyStalled(const char *report)
{
  push(std::make_unique<PollMessageStalled>(report));
}
