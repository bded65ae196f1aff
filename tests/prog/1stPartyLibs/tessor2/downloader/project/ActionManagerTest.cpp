// The action manager: one action at a time, the pending one replaced, stops and failed preparations.
#include "projectFixture.h"
#include "support/tsLogCapture.h"
#include "tessor2/downloader/tsdTypes.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
using Reports = std::vector<std::string>;

class ActionManagerTest : public ProjectTest
{
protected:
  // The names of the actions that ran, in order.
  std::vector<std::string> ran()
  {
    std::lock_guard<std::mutex> lock(ranMutex_);
    return ran_;
  }

  // An action that records that it ran; blocking ones run until stopped.
  std::unique_ptr<ScriptedAction> action(TsdProject &p, const std::string &name, bool blocking,
                                         ScriptedAction **out = nullptr)
  {
    auto a = std::make_unique<ScriptedAction>(p, name);
    a->onInit = [](ScriptedAction &) { return true; };
    a->onRun = [this, blocking](ScriptedAction &self)
    {
      {
        std::lock_guard<std::mutex> lock(ranMutex_);
        ran_.push_back(self.name());
      }
      if (blocking) runUntilStopped(self);
    };
    if (out) *out = a.get();
    return a;
  }

  // Index of the first log line equal to text, or -1.
  static int indexOf(const std::vector<std::string> &lines, const std::string &text)
  {
    auto it = std::find(lines.begin(), lines.end(), text);
    return it == lines.end() ? -1 : int(it - lines.begin());
  }

private:
  std::mutex ranMutex_;
  std::vector<std::string> ran_;
};

TEST_F(ActionManagerTest, quickStartsReplaceThePendingActionAndOnlyTheLastOneRuns)
{
  TsdProject &p = open(makeGame(), cb);
  TsLogCapture log;
  TsEvent gate;
  ScriptedAction *first = nullptr;
  auto owned = action(p, "first", false, &first);
  auto record = owned->onRun;
  owned->onRun = [&, record](ScriptedAction &self)
  {
    record(self);
    runUntilGate(gate)(self);
  };
  p.queueAction(std::move(owned));
  ASSERT_TRUE(first->entered.wait(10000));
  p.queueAction(action(p, "second", false));
  p.queueAction(action(p, "third", false));
  p.queueAction(action(p, "fourth", false));
  gate.set();
  ASSERT_TRUE(waitFor([&] { return log.contains("fourth destructor"); }));

  EXPECT_EQ(ran(), (std::vector<std::string>{"first", "fourth"}));
  EXPECT_EQ(log.count("Pending action \"second\" cancelled before run"), 1u);
  EXPECT_EQ(log.count("Pending action \"third\" cancelled before run"), 1u);
  EXPECT_FALSE(log.contains("Pending action \"fourth\" cancelled before run"));
  const std::vector<std::string> lines = log.calls();
  // The cancelled actions are deleted when they are replaced, before the running one ends.
  EXPECT_LT(indexOf(lines, "second destructor"), indexOf(lines, "Action \"first\" stopped"));
  EXPECT_LT(indexOf(lines, "Delete complete action \"first\""), indexOf(lines, "Going to action \"fourth\""));
  EXPECT_LT(indexOf(lines, "Going to action \"fourth\""),
            indexOf(lines, "Delete complete action \"fourth\""));
  // The first one was asked to stop by the start of the second.
  EXPECT_EQ(cb.reports(), (Reports{"status 0 0", "terminated", "status 0 0"}));
}

TEST_F(ActionManagerTest, stopDeletesThePendingActionUnrunAndStopsTheCurrentOne)
{
  TsdProject &p = open(makeGame(), cb);
  TsLogCapture log;
  p.stop(); // nothing runs, nothing is pending: nothing happens
  EXPECT_EQ(cb.reports(), Reports{"status 0 0"});

  // The running action returns only once the test lets it, so that the next one stays pending.
  TsEvent gate;
  ScriptedAction *running = nullptr;
  auto owned = action(p, "running", false, &running);
  owned->onRun = runUntilGate(gate);
  p.queueAction(std::move(owned));
  ASSERT_TRUE(running->entered.wait(10000));
  p.setStatus(TSD_STATUS_SEEDING, false);
  p.setError(TSD_ERROR_DISK);
  p.queueAction(action(p, "waiting", false));
  p.stop();
  gate.set();
  ASSERT_TRUE(waitFor([&] { return log.contains("running destructor"); }));
  EXPECT_EQ(log.count("Pending action \"waiting\" cancelled before run"), 1u);
  EXPECT_TRUE(log.contains("waiting destructor"));
  EXPECT_TRUE(ran().empty());
  EXPECT_EQ(cb.reports(), (Reports{"status 0 0", "status 6 0", "error 5", "terminated", "status 0 6"}));
  EXPECT_STREQ(p.getErrorDetail(), "");
}

TEST_F(ActionManagerTest, aMissingManifestFailsThePreparationWithErrorFourAndNothingRuns)
{
  TsdProject &p = open(makeGame(), polledCb);
  TsLogCapture log;
  auto a = std::make_unique<ScriptedAction>(p, "Files download");
  a->onInit = [](ScriptedAction &self) { return self.baseInit(); };
  a->onRun = [](ScriptedAction &) { ADD_FAILURE() << "ran without a manifest"; };
  p.queueAction(std::move(a));
  ASSERT_TRUE(waitFor([&] { return log.contains("Files download destructor"); }));
  // The action thread's own lines (other threads of the project log meanwhile).
  std::vector<std::string> lines;
  for (const std::string &line : log.calls())
    if (line.find("Files download") != std::string::npos) lines.push_back(line);
  const int uninited = indexOf(lines, "Delete uninited action \"Files download\"");
  ASSERT_GE(uninited, 0);
  ASSERT_LT(uninited + 1, int(lines.size()));
  EXPECT_EQ(lines[uninited + 1], "Files download destructor");
  EXPECT_TRUE(log.contains("Couldn't load file " + p.tspPath()));
  while (p.poll())
  {
  }
  EXPECT_EQ(polledCb.reports(), (Reports{"status 0 0", "error 4"}));
}

// The client learns that an action cannot start only from the error: a second action failing its
// preparation right after the first (a check, then the update that follows it) reports error 4 again.
TEST_F(ActionManagerTest, everyActionThatFailsItsPreparationReportsErrorFour)
{
  TsdProject &p = open(makeGame(), cb);
  TsLogCapture log;
  for (const char *name : {"Fast files check", "Files update"})
  {
    auto a = std::make_unique<ScriptedAction>(p, name);
    a->onInit = [](ScriptedAction &self) { return self.baseInit(); };
    p.queueAction(std::move(a));
    ASSERT_TRUE(waitFor([&] { return log.contains(std::string(name) + " destructor"); })) << name;
  }
  EXPECT_EQ(cb.reports(), (Reports{"status 0 0", "error 4", "error 4"}));
}

TEST_F(ActionManagerTest, aStopDuringPreparationEndsAsAStopNotAsABadManifest)
{
  TsdProject &p = open(makeGame(), cb);
  p.setStatus(TSD_STATUS_PREPARING, false);
  TsLogCapture log;
  auto a = std::make_unique<ScriptedAction>(p, "slow");
  TsEvent inInit;
  a->onInit = [&](ScriptedAction &self)
  {
    inInit.set();
    self.stopEvent().wait(10000);
    return false; // what a preparation answers when it notices the stop
  };
  p.queueAction(std::move(a));
  ASSERT_TRUE(inInit.wait(10000));
  p.stopAction();
  ASSERT_TRUE(waitFor([&] { return log.contains("slow destructor"); }));
  EXPECT_TRUE(log.contains("Action \"slow\" stopped"));
  EXPECT_EQ(cb.reports(), (Reports{"status 0 0", "status 2 0", "terminated", "status 0 2"}));
}

TEST_F(ActionManagerTest, destroyingTheDownloaderStopsTheRunningActionWhichStillReports)
{
  for (RecordingProjectCallback *c : {&cb, &polledCb})
  {
    TsdProject &p = open(makeGame(), *c);
    ScriptedAction *running = nullptr;
    p.queueAction(action(p, "running", true, &running));
    ASSERT_TRUE(running->entered.wait(10000));
    p.setStatus(TSD_STATUS_DOWNLOADING, false);
    loader.reset();
    if (c == &cb)
      EXPECT_EQ(cb.reports(), (Reports{"status 0 0", "status 4 0", "terminated", "status 0 4"}));
    else
      EXPECT_EQ(polledCb.reports(), Reports{"status 0 0"}); // queued, then dropped with the project
    loader = scope.makeLoader();
  }
  EXPECT_EQ(ran(), (std::vector<std::string>{"running", "running"}));
}

TEST_F(ActionManagerTest, forwardersReachTheCurrentActionOnly)
{
  struct Pausable : ScriptedAction
  {
    using ScriptedAction::ScriptedAction;
    std::atomic<bool> paused{false};
    std::atomic<int> forcedPeers{0};
    std::string pack;
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool isPaused() override { return paused; }
    void addForcedPeer(const TsdEndpointSet &peers) override { forcedPeers = int(peers.size()); }
    void setPackPriority(const char *name, uint32_t priority) override
    {
      pack = name + std::to_string(priority);
    }
  };
  TsdProject &p = open(makeGame(), cb);
  auto owned = std::make_unique<Pausable>(p, "pausable");
  Pausable *a = owned.get();
  a->onInit = [](ScriptedAction &) { return true; };
  a->onRun = runUntilStopped;
  p.queueAction(std::move(owned));
  ASSERT_TRUE(a->entered.wait(10000));
  p.setStatus(TSD_STATUS_DOWNLOADING, false);
  EXPECT_TRUE(p.pause());
  EXPECT_TRUE(p.isPaused());
  EXPECT_TRUE(p.resume());
  EXPECT_FALSE(p.isPaused());
  p.setPackPriority("hq", 7);
  p.setPackPriority("", 1); // ignored
  EXPECT_EQ(a->pack, "hq7");
  EXPECT_EQ(p.packPriorities().at("HQ"), 7u);
  loader->addForcedPeer("127.0.0.1", 6881);
  EXPECT_EQ(a->forcedPeers, 1);
  p.stop();
  ASSERT_TRUE(waitFor([&] { return p.getStatus() == TSD_STATUS_IDLE; }));
}
} // namespace
