// The page of the download job's tests: a headless page host, set as the job's page while the
// recorder lives, whose functions record each call they get. The test's thread plays the UI thread:
// calls reach the functions only when it delivers them.
//
//   PageRecorder page;
//   ScriptValue onDone = page.function("done");
//   ...
//   ASSERT_TRUE(page.waitCalls(1));
//   EXPECT_EQ(page.calls[0].arg, ScriptValue(0));
#pragma once

#include "hovlan/launcher/updaterPage.h"
#include "hovlan/pageHost/HeadlessPageHost.h"

#include <chrono>
#include <string>
#include <vector>

class PageRecorder
{
public:
  struct Call
  {
    std::string function; // the name given to function()
    ScriptValue arg;      // the first argument (undefined when none)
    size_t argc = 0;
    ScriptValue second; // the second argument (onDone's outcome; undefined when none)
  };

  PageRecorder()
  {
    app::set_updater_page({[this](const ScriptValue &f, std::vector<ScriptValue> a) { host.invoke(f, std::move(a)); },
                           [this](const ScriptValue &f) { host.release(f); }});
  }
  ~PageRecorder() { app::set_updater_page({}); }

  // A function of the current page recording its calls under the name.
  ScriptValue function(const std::string &name)
  {
    return host.makeFunction(
        [this, name](const ScriptArgs &args)
        {
          calls.push_back({name, args.empty() ? ScriptValue() : args[0], args.size(),
                           args.size() < 2 ? ScriptValue() : args[1]});
        });
  }

  // Delivers the queued calls until at least n have been recorded, for up to ms; true when they have.
  bool waitCalls(size_t n, int ms = 10000)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    host.runPending();
    while (calls.size() < n)
    {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      host.waitAndRunPending(int(left.count()));
    }
    return true;
  }

  // The arguments of the recorded calls of one function, in order.
  std::vector<ScriptValue> argsOf(const std::string &name) const
  {
    std::vector<ScriptValue> out;
    for (const Call &c : calls)
      if (c.function == name) out.push_back(c.arg);
    return out;
  }
  // The second arguments of the recorded calls of one function, in order.
  std::vector<ScriptValue> secondArgsOf(const std::string &name) const
  {
    std::vector<ScriptValue> out;
    for (const Call &c : calls)
      if (c.function == name) out.push_back(c.second);
    return out;
  }

  HeadlessPageHost host;
  std::vector<Call> calls;
};
