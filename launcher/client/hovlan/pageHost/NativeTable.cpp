/*
 * Keeps one handler and argument count per native name and runs it on a call; a wrong name or
 * count, an empty handler and a throwing one give undefined, the last with a log line.
 */
#include "hovlan/pageHost/internal/NativeTable.h"

#include "engine2/kernel/debug.h"

#include <exception>

void NativeTable::add(std::string name, int argc, NativeHandler handler)
{
  natives_[std::move(name)] = Entry{argc, std::move(handler)};
}

ScriptValue NativeTable::call(std::string_view name, const ScriptArgs &args) const
{
  auto it = natives_.find(std::string(name));
  // A negative argc is ruled out before the cast, which would turn -1 into a huge count.
  if (it == natives_.end() || it->second.argc < 0 || size_t(it->second.argc) != args.size()) return {};
  // A copy: the handler may replace its own entry while it runs.
  NativeHandler handler = it->second.handler;
  try
  {
    return handler ? handler(args) : ScriptValue();
  }
  catch (const std::exception &e)
  {
    logerr("Native %s failed: %s", std::string(name).c_str(), e.what());
  }
  catch (...)
  {
    logerr("Native %s failed: %s", std::string(name).c_str(), "unknown exception");
  }
  return {};
}
