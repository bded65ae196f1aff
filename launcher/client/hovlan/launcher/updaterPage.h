// How the download job reaches the page's functions: the page host's invoke and release, handed over
// by start-up, used from the job's threads.
//
//   app::set_updater_page({[&host](const ScriptValue &f, std::vector<ScriptValue> a) { host.invoke(f, std::move(a)); },
//                          [&host](const ScriptValue &f) { host.release(f); }});
//   ...
//   app::set_updater_page({});       // before the host goes; later calls are dropped
#pragma once

#include "hovlan/launcher/common/scriptValue.h"

#include <functional>
#include <vector>

namespace app
{
struct UpdaterPage
{
  // Queues a call of a page function with the arguments and returns without waiting for the page
  // (PageHost::invoke). Called from any thread, also while the caller holds its own lock.
  std::function<void(const ScriptValue &function, std::vector<ScriptValue> args)> invoke;
  // Lets the page drop a function (PageHost::release). Any thread.
  std::function<void(const ScriptValue &function)> release;
};

// Sets the page the job reports to. Waits for calls running through the previous one to return, so
// a host may be destroyed once an empty page has been set. Any thread.
void set_updater_page(UpdaterPage page);

// Calls through the page set last; dropped when none is set or the value is not a function. Any
// thread.
void updater_page_invoke(const ScriptValue &function, std::vector<ScriptValue> args);
void updater_page_release(const ScriptValue &function);
} // namespace app
