// TsdRtti: the one-operation cast of actions, the action manager and poll messages. An object that
// is of the asked kind answers with itself, any other with null; the kinds are the TSD_RTTI_ values.
#pragma once

enum : int
{
  TSD_RTTI_DOWNLOAD = 0, // the download family of actions
  TSD_RTTI_PROGRESS = 1, // a queued progress report
};

class TsdRtti
{
public:
  virtual void *cast(int typeId) = 0;

protected:
  ~TsdRtti() = default;
};
