// HeadlessPageHost: a PageHost without a window, for unit tests of the launcher. The test plays the
// page: it calls natives as the page would, makes page functions whose calls it observes, and drives
// the UI thread's queue of page calls by hand.
//
//   HeadlessPageHost host;
//   register_script_functions(host);                       // the code under test
//   std::vector<ScriptArgs> done;
//   ScriptValue onDone = host.makeFunction([&](const ScriptArgs &a) { done.push_back(a); });
//   EXPECT_EQ(host.call("downloadGame", {...onDone...}), ScriptValue(true));
//   ASSERT_TRUE(host.waitAndRunPending(5000));             // a worker invoked onDone
//
// It keeps the window host's rules: a native runs only for its exact name and argument count; page
// calls go through the same FIFO and run in order on the thread that drives the host (its UI
// thread); calls queued while a native runs are delivered before call() returns; after reload() or
// release(), calls of the earlier functions are dropped.
#pragma once

#include "hovlan/pageHost/PageHost.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NativeTable;
class PageCallQueue;

class HeadlessPageHost final : public PageHost
{
public:
  HeadlessPageHost();
  ~HeadlessPageHost() override;

  // PageHost. load() records the address and answers true; show() and present() are recorded;
  // run() delivers the queued page calls and returns the code of quit() (0 when it was not called).
  void registerNative(std::string name, int argc, NativeHandler handler) override;
  void invoke(const ScriptValue &function, ScriptArgs args) override;
  void release(const ScriptValue &function) override;
  bool load(const std::string &url) override;
  void show(bool minimized) override;
  void present(const std::string &startupId) override;
  int run() override;
  void quit(int code) override;

  // The page's side.

  // Calls a native as the page would (undefined when no native takes the name and argument count);
  // page calls queued meanwhile, from any thread, are delivered before it returns.
  ScriptValue call(std::string_view name, ScriptArgs args);

  // A function of the current page: invoke() of the returned value runs body on the UI thread.
  using PageFunction = std::function<void(const ScriptArgs &args)>;
  ScriptValue makeFunction(PageFunction body);

  // Delivers the queued page calls in order (dropping those of other pages and released functions);
  // the number of functions run.
  size_t runPending();
  // Waits up to timeoutMs until a page call is queued, then runPending(); false when none came.
  bool waitAndRunPending(int timeoutMs);

  // The page is replaced by a new one: every function of the earlier page is dropped.
  void reload();

  // What was asked of the window.
  const std::vector<std::string> &loads() const { return loads_; }
  int shows() const { return shows_; }
  bool shownMinimized() const { return shownMinimized_; }
  const std::vector<std::string> &presents() const { return presents_; }
  bool quitCalled() const { return quitCalled_; }
  // Functions of the current page not released yet.
  size_t liveFunctions() const { return functions_.size(); }

private:
  std::unique_ptr<NativeTable> natives_;
  std::unique_ptr<PageCallQueue> queue_;
  struct Pending; // the calls taken from the queue, not delivered yet
  std::unique_ptr<Pending> pending_;
  std::unordered_map<uint64_t, PageFunction> functions_;
  uint64_t generation_ = 1;
  uint64_t nextFunction_ = 1;
  std::vector<std::string> loads_;
  int shows_ = 0;
  bool shownMinimized_ = false;
  std::vector<std::string> presents_;
  bool quitCalled_ = false;
  int quitCode_ = 0;
};
