// TsSession::AsyncAction: the base of every request kind.
//
// An action is created active (its done event reset) and finishes when the done event is set, after
// it has completed: its result and object stored and its callback, if any, called. Completion
// happens exactly once; the done event is the last thing the completing thread touches, since the
// action may be destroyed as soon as it is set.
#pragma once

#include "tessor2/base/tsEvent.h"
#include "tessor2/session/internal/TsSession.h"
#include "tessor2/session/internal/tsSessionKinds.h"

#include <atomic>
#include <string>

class TsSession::AsyncAction : public ITessor2Action
{
public:
  AsyncAction(TsSession &session, TsSessionKind kind, ITessor2SessionCB *callback);
  // Releases a result object nobody received.
  virtual ~AsyncAction();
  AsyncAction(const AsyncAction &) = delete;
  AsyncAction &operator=(const AsyncAction &) = delete;

  // Local kinds have nothing to stop.
  void cancel() override {}
  bool isActive() override;
  void wait() override;

  // Starts the request with the operation's arguments. True when it started; a local kind has
  // then already completed and finished. False when nothing was started: no callback was called and
  // nothing refers to the action any more.
  virtual bool build(const TsRequestArgs &args) = 0;

  TsSessionKind kind() const { return kind_; }
  Tessor2ActionType type() const { return type_; }
  // FAIL until completion. Read it after the action finished.
  Tessor2Result result() const { return result_; }
  // The result object for a synchronous caller; read it after the action finished.
  TsResultObject takeObject();

protected:
  // Stores the result and the object, and the transfer failure in words (empty: the request did not
  // fail in a transfer) as the session's failure text of the type, then calls the callback with them
  // (the receiver owns an owned object from then on). Only the first call per action counts; later
  // ones release their object and do nothing else.
  void complete(Tessor2Result result, TsResultObject object = {}, std::string failure = {});
  // Sets the done event. Nothing of the action may be touched afterwards.
  void finish();

  TsSession &session_;

private:
  const TsSessionKind kind_;
  const Tessor2ActionType type_;
  ITessor2SessionCB *const callback_;
  TsEvent done_;
  std::atomic<bool> completed_{false};
  Tessor2Result result_ = Tessor2Result::FAIL;
  TsResultObject object_;
};
