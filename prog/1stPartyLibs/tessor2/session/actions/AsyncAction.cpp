/*
 * Holds the outcome of one session request: complete() records the result and tells the callback,
 * while finish() separately releases wait(), so isActive() stays true until finish().
 */
#include "tessor2/session/internal/actions/AsyncAction.h"

TsSession::AsyncAction::AsyncAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback)
    : session_(session), kind_(kind), type_(tsSessionKindInfo(kind).type), callback_(callback)
{
}

TsSession::AsyncAction::~AsyncAction() = default;

bool TsSession::AsyncAction::isActive()
{
  return !done_.isSet();
}

void TsSession::AsyncAction::wait()
{
  done_.wait(-1);
}

TsResultObject TsSession::AsyncAction::takeObject()
{
  return std::move(object_);
}

void TsSession::AsyncAction::complete(Tessor2Result result, TsResultObject object, std::string failure)
{
  // The first completion wins; a later one changes nothing and makes no second callback.
  if (completed_.exchange(true)) return;
  result_ = result;
  object_ = std::move(object);
  session_.setFailureText(type_, std::move(failure));
  // Without a callback the object stays here for takeObject().
  if (!callback_) return;
  callback_->onActionDone(type_, this, result, object_.get());
  object_.handOver();
}

void TsSession::AsyncAction::finish()
{
  done_.set();
}
