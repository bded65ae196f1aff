// TsdProject::ActionManager: the thread "<project> action manager" that runs a project's actions one
// at a time. It owns the current action (running) and at most one pending action (next); queuing an
// action replaces the pending one, unrun, and asks the current one to stop.
//
//   manager.queueAction(std::move(action));   // "Pending action \"%s\" cancelled before run" for the old one
//   manager.stop();                           // cancels the pending action, signals the current one
//
// The thread prepares (init) and runs each action outside the lock; the lock guards only current and
// pending, and the forwarders hold it for their whole call, so an action cannot be deleted under them.
#pragma once

#include "tessor2/base/tsCriticalSection.h"
#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsThread.h"
#include "tessor2/downloader/TsdProject.h"
#include "tessor2/downloader/TsdRtti.h"

#include <atomic>
#include <memory>
#include <string>

class TsdProject::ActionManager final : public TsBetterThread, public TsdRtti
{
public:
  // Does not start the thread; the project starts it right after.
  ActionManager(TsdProject &project, const std::string &projectName);
  // Stops the thread and waits for it without limit, then deletes what it still holds (the project
  // has stopped the current action first, so that it returns).
  ~ActionManager() override;

  void queueAction(std::unique_ptr<Action> action);
  // Cancels the pending action and signals the current one to stop; does not wait.
  void stop();

  // Forwarded to the current action under the lock; nothing (false, null) without one.
  void addForcedPeer(const TsdEndpointSet &peers);
  void pause();
  void resume();
  bool isPaused();
  void setPackPriority(const char *pack, uint32_t priority);
  void *cast(int typeId) override;

  // Calls fn(current action) under the lock and answers true; false without a current action.
  template <class Fn> bool withCurrent(Fn fn)
  {
    std::lock_guard<TsCriticalSection> lock(lock_);
    if (!current_) return false;
    fn(*current_);
    return true;
  }

  // True from the moment an action is taken until it has been deleted.
  bool busy() const { return busy_; }

protected:
  void run() override;

private:
  // Deletes the pending action (logged) and signals the current one; under lock_.
  void cancelLocked();

  TsdProject &project_;
  TsCriticalSection lock_;
  TsEvent newActionEvent_;
  std::unique_ptr<Action> current_;
  std::unique_ptr<Action> pending_;
  std::atomic<bool> busy_{false};
};
