#include "hovlan/pageHost/HeadlessPageHost.h"

#include "hovlan/pageHost/internal/NativeTable.h"
#include "hovlan/pageHost/internal/PageCallQueue.h"

#include <deque>

struct HeadlessPageHost::Pending
{
  std::deque<PageCall> calls;
};

HeadlessPageHost::HeadlessPageHost()
    : natives_(std::make_unique<NativeTable>()), queue_(std::make_unique<PageCallQueue>()),
      pending_(std::make_unique<Pending>())
{
}

HeadlessPageHost::~HeadlessPageHost() = default;

void HeadlessPageHost::registerNative(std::string name, int argc, NativeHandler handler)
{
  natives_->add(std::move(name), argc, std::move(handler));
}

void HeadlessPageHost::invoke(const ScriptValue &function, ScriptArgs args)
{
  if (const ScriptFunctionRef *ref = function.functionRef())
    queue_->push(PageCall{PageCall::Kind::Invoke, *ref, std::move(args)});
}

void HeadlessPageHost::release(const ScriptValue &function)
{
  if (const ScriptFunctionRef *ref = function.functionRef())
    queue_->push(PageCall{PageCall::Kind::Release, *ref, {}});
}

bool HeadlessPageHost::load(const std::string &url)
{
  loads_.push_back(url);
  return true;
}

void HeadlessPageHost::show(bool minimized)
{
  shows_++;
  shownMinimized_ = minimized;
}

void HeadlessPageHost::present(const std::string &startupId)
{
  presents_.push_back(startupId);
}

int HeadlessPageHost::run()
{
  runPending();
  return quitCode_;
}

void HeadlessPageHost::quit(int code)
{
  quitCalled_ = true;
  quitCode_ = code;
}

ScriptValue HeadlessPageHost::call(std::string_view name, ScriptArgs args)
{
  ScriptValue result = natives_->call(name, args);
  runPending();
  return result;
}

ScriptValue HeadlessPageHost::makeFunction(PageFunction body)
{
  uint64_t id = nextFunction_++;
  functions_[id] = std::move(body);
  return ScriptValue::function(ScriptFunctionRef{id, generation_});
}

size_t HeadlessPageHost::runPending()
{
  // Calls wait in one local FIFO; a function that calls a native while it runs delivers the calls
  // queued after it from inside that native call, in order, so nothing overtakes an earlier call.
  for (PageCall &c : queue_->takeAll()) pending_->calls.push_back(std::move(c));
  size_t ran = 0;
  while (!pending_->calls.empty())
  {
    PageCall c = std::move(pending_->calls.front());
    pending_->calls.pop_front();
    if (c.function.generation != generation_) continue;
    auto it = functions_.find(c.function.id);
    if (it == functions_.end()) continue;
    if (c.kind == PageCall::Kind::Release)
    {
      functions_.erase(it);
      continue;
    }
    // A copy: the function may release itself or make others while it runs.
    PageFunction body = it->second;
    if (body) body(c.args);
    ran++;
  }
  return ran;
}

bool HeadlessPageHost::waitAndRunPending(int timeoutMs)
{
  if (!queue_->waitReady(timeoutMs)) return false;
  runPending();
  return true;
}

void HeadlessPageHost::reload()
{
  // Ids start again, as they do in a fresh web process: only the generation tells them apart.
  generation_++;
  nextFunction_ = 1;
  functions_.clear();
}
