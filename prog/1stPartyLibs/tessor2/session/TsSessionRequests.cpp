// The request protocol of a session: creating an action in its kind's slot, starting it, waiting for
// a synchronous one, and removing finished asynchronous ones.
#include "tessor2/base/tsLog.h"
#include "tessor2/session/internal/TsSession.h"
#include "tessor2/session/internal/actions/AsyncAction.h"
#include "tessor2/session/internal/tsSessionKinds.h"

#include <mutex>
#include <vector>

static_assert(TS_SESSION_KIND_COUNT == 30, "one action slot per request kind");

void TsSession::reapFinished()
{
  std::vector<AsyncAction *> finished;
  {
    std::lock_guard<TsCriticalSection> g(lock_);
    for (int slot = 0; slot < TS_SESSION_KIND_COUNT; ++slot)
      if (actions_[slot] && !held_[slot] && !actions_[slot]->isActive())
      {
        finished.push_back(actions_[slot]);
        actions_[slot] = nullptr;
      }
  }
  // Out of the slots, these are reachable by no one: no lock needed to destroy them.
  for (AsyncAction *action : finished) delete action;
}

Tessor2Result TsSession::create(TsSessionKind kind, ITessor2SessionCB *callback, AsyncAction *&action)
{
  reapFinished();
  const int slot = static_cast<int>(kind);
  const TsSessionKindInfo &info = tsSessionKindInfo(kind);
  std::lock_guard<TsCriticalSection> g(lock_);
  if (actions_[slot]) return Tessor2Result::BUSY;
  if (info.needsLogin && !(state_.state & TESSOR2_STATE_LOGGED_IN)) return Tessor2Result::NOT_LOGGED_IN;
  if (!info.make)
  {
    tsLog("Session request %d is not available", static_cast<int>(info.type));
    return Tessor2Result::FAIL;
  }
  action = info.make(*this, kind, callback);
  if (!action) return Tessor2Result::FAIL;
  actions_[slot] = action;
  held_[slot] = true;
  return Tessor2Result::OK;
}

Tessor2Result TsSession::start(TsSessionKind kind, Tessor2AsyncCall *record, const TsRequestArgs &args,
                               TsResultObject *out)
{
  AsyncAction *action = nullptr;
  const Tessor2Result created = create(kind, record ? record->callback : nullptr, action);
  if (created != Tessor2Result::OK) return created;
  if (!action->build(args))
  {
    discard(action);
    return Tessor2Result::FAIL;
  }
  if (!record) return runAndWait(action, out);
  record->action = action;
  // From here the action belongs to the table: once finished, the next create may destroy it.
  std::lock_guard<TsCriticalSection> g(lock_);
  held_[static_cast<int>(kind)] = false;
  return Tessor2Result::OK;
}

Tessor2Result TsSession::runAndWait(AsyncAction *action, TsResultObject *out)
{
  action->wait();
  {
    std::lock_guard<TsCriticalSection> g(lock_);
    const int slot = static_cast<int>(action->kind());
    actions_[slot] = nullptr;
    held_[slot] = false;
  }
  const Tessor2Result result = action->result();
  if (out && result == Tessor2Result::OK) *out = action->takeObject();
  // An object nobody takes is released with the action.
  delete action;
  return result;
}

void TsSession::discard(AsyncAction *action)
{
  {
    std::lock_guard<TsCriticalSection> g(lock_);
    const int slot = static_cast<int>(action->kind());
    actions_[slot] = nullptr;
    held_[slot] = false;
  }
  delete action;
}
