#include "hovlan/agentSupport/BgUpdateRoutine.h"

#include "hovlan/agentSupport/tsAgent.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsSysPath.h"

#include <optional>

bool bg_update_enable_arg(const ScriptValue &value)
{
  const std::optional<int32_t> number = value.intData();
  return number ? *number != 0 : true;
}

std::string bg_update_not_on_text(const std::string &why)
{
  return "Background updates could not be switched on: " + why + ".";
}

std::string bg_update_not_off_text(const std::string &why)
{
  return "Background updates could not be switched off: " + why + ".";
}

void bg_update_perform(const BgUpdateRequest &request)
{
  std::string whyNot, why;
  if (request.enable && !tsSysPathFitsLibrary(request.folder))
  {
    // The game updater refuses such a folder: a target would have the agent start a launcher whose
    // update fails at every rescan. Switching off still removes a target registered before.
    tsLog("Background updates of %s not enabled: the game folder %s holds a backslash ('\\'), which the "
          "updater cannot work with",
          request.project.c_str(), request.folder.c_str());
    whyNot = kBgUpdateRefusedText;
  }
  else if (request.enable)
  {
    if (!tsAgentAddTarget(request.project, request.folder, request.tag, std::string(), request.language,
                          request.environment, &why))
      whyNot = bg_update_not_on_text(why);
  }
  else if (!tsAgentRemoveTarget(request.folder, &why))
    whyNot = bg_update_not_off_text(why);
  if (request.onDone) request.onDone(whyNot);
}

BgUpdateRoutine::BgUpdateRoutine() : TsBetterThread("Background update manager") {}

BgUpdateRoutine::~BgUpdateRoutine()
{
  stop();
}

bool BgUpdateRoutine::request(BgUpdateRequest request)
{
  std::function<void(const std::string &)> refusedDone;
  std::string whyNot = kBgUpdateClosingText;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!stopped_)
    {
      queue_.push_back(std::move(request));
      queued_.set();
      // A finished worker (only before the first request) is started; a running one takes the
      // request from the queue.
      if (!isFinished() || start()) return true;
      refusedDone = std::move(queue_.back().onDone);
      const char *why = "the launcher could not start its background update manager";
      whyNot = queue_.back().enable ? bg_update_not_on_text(why) : bg_update_not_off_text(why);
      queue_.pop_back();
    }
    else
    {
      tsLog("Background update request for %s refused: the launcher is shutting down",
            request.project.c_str());
      refusedDone = std::move(request.onDone);
    }
  }
  if (refusedDone) refusedDone(whyNot);
  return false;
}

void BgUpdateRoutine::stop()
{
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped_ = true;
  }
  stopEvent().set();
  while (!waitFinished(1000)) tsLog("Waiting for thread \"%s\" to stop...", name().c_str());
}

void BgUpdateRoutine::run()
{
  TsEvent *const events[] = {&queued_, &stopEvent()};
  for (;;)
  {
    std::optional<BgUpdateRequest> next;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!queue_.empty())
      {
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      else
      {
        queued_.reset();
        // A stop ends the worker only once the queue is drained, so every request's onDone is called.
        if (stopEvent().isSet()) return;
      }
    }
    if (next)
      bg_update_perform(*next);
    else
      TsEvent::waitAny(events, 2, -1);
  }
}
