// Link between TsEvent and the console stop handler.
#pragma once

class TsEvent;

namespace ts_internal
{

// Called by every TsEvent on destruction: if it is the event stored by tsInstallCtrlHandler, the
// handler forgets it, so a later Ctrl+C never touches a destroyed event.
void forgetCtrlEvent(TsEvent *event);

} // namespace ts_internal
