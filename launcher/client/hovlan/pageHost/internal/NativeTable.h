// The natives published to the page: name, argument count and handler, and the dispatch of a call.
#pragma once

#include "hovlan/pageHost/PageHost.h"

#include <string>
#include <string_view>
#include <unordered_map>

class NativeTable
{
public:
  // Adds or replaces the native of that name.
  void add(std::string name, int argc, NativeHandler handler);

  // Runs the native of that name when the argument count matches and gives its result; undefined,
  // silently, when there is none or the count differs. A handler's exception is logged
  // ("Native %s failed: %s") and gives undefined. A handler may add natives while it runs.
  ScriptValue call(std::string_view name, const ScriptArgs &args) const;

private:
  struct Entry
  {
    int argc = 0;
    NativeHandler handler;
  };
  std::unordered_map<std::string, Entry> natives_;
};
