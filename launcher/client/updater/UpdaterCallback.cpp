#include "updater/UpdaterCallback.h"

#include <algorithm>
#include <vector>

#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/base/tsThread.h"

namespace
{
// The forwarders whose reports the calling thread is making right now, innermost last (a nested
// report appears once per level).
thread_local std::vector<const UpdaterCallback *> t_reporting;
} // namespace

// The counter goes up before the target is read and down after the target's call has returned, so
// setTarget, which changes the target first and then waits for the counter, never returns while a
// call to the old target is still running. Both sides use sequentially consistent atomics for that.
class UpdaterCallback::Call
{
public:
  explicit Call(UpdaterCallback &owner) : owner_(owner)
  {
    owner_.inFlight_.fetch_add(1);
    t_reporting.push_back(&owner_);
    target = owner_.target_.load();
  }
  ~Call()
  {
    t_reporting.pop_back();
    owner_.inFlight_.fetch_sub(1);
  }
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;

  IUpdaterCallback *target;

private:
  UpdaterCallback &owner_;
};

void UpdaterCallback::onStage(int stage)
{
  Call call(*this);
  if (call.target) call.target->onStage(stage);
}

void UpdaterCallback::onProgress(int percent, const TsdDownloadStatus *status)
{
  Call call(*this);
  if (call.target) call.target->onProgress(percent, status);
}

void UpdaterCallback::onError(int error, const char *detail)
{
  Call call(*this);
  if (call.target) call.target->onError(error, detail);
}

void UpdaterCallback::onFilesToDownload(ITessor2Strings *files)
{
  Call call(*this);
  if (call.target)
    call.target->onFilesToDownload(files);
  else if (files)
    files->release();
}

void UpdaterCallback::onLog(const char *line)
{
  Call call(*this);
  if (call.target) call.target->onLog(line);
}

void UpdaterCallback::onNoSourceReason(const char *reason)
{
  Call call(*this);
  if (call.target) call.target->onNoSourceReason(reason);
}

void UpdaterCallback::onStalled(const char *report)
{
  Call call(*this);
  if (call.target) call.target->onStalled(report);
}

void UpdaterCallback::setTarget(IUpdaterCallback *target)
{
  target_.store(target);
  const int own = static_cast<int>(std::count(t_reporting.begin(), t_reporting.end(), this));
  while (inFlight_.load() > own) tsSleep(1);
}
