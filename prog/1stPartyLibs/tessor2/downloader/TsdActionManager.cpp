#include "tessor2/downloader/TsdActionManager.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsThread.h"
#include "tessor2/downloader/TsdProjectAction.h"
#include "tessor2/downloader/internal/tsdStopThread.h"
#include "tessor2/downloader/tsdTypes.h"

TsdProject::ActionManager::ActionManager(TsdProject &project, const std::string &projectName)
    : TsBetterThread(projectName + " action manager"), project_(project)
{
}

TsdProject::ActionManager::~ActionManager()
{
  tsdStopThread(*this);
  pending_.reset();
  current_.reset();
}

void TsdProject::ActionManager::cancelLocked()
{
  if (pending_)
  {
    tsLog("Pending action \"%s\" cancelled before run", pending_->name().c_str());
    pending_.reset();
  }
  if (current_) current_->stopEvent().set();
}

void TsdProject::ActionManager::queueAction(std::unique_ptr<Action> action)
{
  std::lock_guard<TsCriticalSection> lock(lock_);
  cancelLocked();
  pending_ = std::move(action);
  newActionEvent_.set();
}

void TsdProject::ActionManager::stop()
{
  std::lock_guard<TsCriticalSection> lock(lock_);
  cancelLocked();
}

void TsdProject::ActionManager::run()
{
  TsEvent *const events[] = {&stopEvent(), &newActionEvent_};
  // An action queued while another ran leaves newActionEvent_ set, so it is taken right after its
  // predecessor returned, without another wake-up.
  while (TsEvent::waitAny(events, 2, -1) == 1)
  {
    newActionEvent_.reset();
    Action *action = nullptr;
    {
      std::lock_guard<TsCriticalSection> lock(lock_);
      if (pending_)
      {
        tsLog("Going to action \"%s\"", pending_->name().c_str());
        current_ = std::move(pending_);
        busy_ = true;
      }
      action = current_.get();
    }
    if (!action) continue;
    // An exception that leaves an action (no memory, a parser of the session) ends that action with an
    // error instead of the process: an action that could not be prepared reports the manifest error,
    // one that failed while it ran the unknown error, after its own stop steps (which take its torrent
    // out of the session) have run.
    const std::string what = "Action \"" + action->name() + "\"";
    bool inited = false;
    const bool returned = tsCallCatching(what, [&] { inited = action->init(); });
    if (inited)
    {
      if (tsCallCatching(what, [&] { action->run(); }))
        tsLog("Delete complete action \"%s\"", action->name().c_str());
      else
      {
        project_.setError(TSD_ERROR_UNKNOWN);
        tsCallCatching(what, [&] { action->onStopped(); });
        tsLog("Delete failed action \"%s\"", action->name().c_str());
      }
    }
    else if (returned && action->stopEvent().isSet())
    {
      // Stopped while it prepared: that is a stop, not a bad manifest.
      action->onStopped();
      tsLog("Delete uninited action \"%s\"", action->name().c_str());
    }
    else
    {
      // Reported even when the project's error is 4 already (an earlier action failed the same way):
      // an action that cannot start ends nowhere else, and its client waits for that report.
      project_.setError(TSD_ERROR_TSP, true);
      tsLog("Delete uninited action \"%s\"", action->name().c_str());
    }
    std::lock_guard<TsCriticalSection> lock(lock_);
    current_.reset();
    busy_ = false;
  }
}

void TsdProject::ActionManager::addForcedPeer(const TsdEndpointSet &peers)
{
  withCurrent([&](Action &a) { a.addForcedPeer(peers); });
}

void TsdProject::ActionManager::pause()
{
  withCurrent([](Action &a) { a.pause(); });
}

void TsdProject::ActionManager::resume()
{
  withCurrent([](Action &a) { a.resume(); });
}

bool TsdProject::ActionManager::isPaused()
{
  bool paused = false;
  withCurrent([&](Action &a) { paused = a.isPaused(); });
  return paused;
}

void TsdProject::ActionManager::setPackPriority(const char *pack, uint32_t priority)
{
  withCurrent([&](Action &a) { a.setPackPriority(pack, priority); });
}

void *TsdProject::ActionManager::cast(int typeId)
{
  void *object = nullptr;
  withCurrent([&](Action &a) { object = a.cast(typeId); });
  return object;
}
