// The background update manager: the enable argument, requests carried out one at a time in order,
// onDone after each whatever happened, and the stop at shutdown.
#include "agentFixture.h"

#include "hovlan/agentSupport/BgUpdateRoutine.h"
#include "hovlan/agentSupport/tsAgent.h"

#include "tessor2/base/tsFile.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
TEST(BgUpdateEnableArgTest, onlyAFalseOrZeroNumberDisables)
{
  const std::pair<ScriptValue, bool> cases[] = {
      {ScriptValue::undefined(), true}, {ScriptValue::null(), true},      {ScriptValue(true), true},
      {ScriptValue(false), false},      {ScriptValue(0), false},          {ScriptValue(-3), true},
      {ScriptValue(0.0), true},         {ScriptValue::string("0"), true}, {ScriptValue::string(""), true},
      {ScriptValue::makeMap(), true},
  };
  for (const auto &[value, enable] : cases)
    EXPECT_EQ(bg_update_enable_arg(value), enable) << value.toString();
}

class BgUpdateRoutineTest : public AgentFixture
{
protected:
  BgUpdateRoutineTest() { putAgent(kAgentStandinNew, launcherFolder() + "/vnagent"); }

  BgUpdateRequest request(bool enable, const std::string &project = "galeward")
  {
    BgUpdateRequest r;
    r.enable = enable;
    r.project = project;
    r.folder = game_;
    r.environment = agentEnvironment();
    const int index = int(requests_++);
    r.onDone = [this, index](const std::string &whyNot)
    {
      std::lock_guard<std::mutex> guard(mutex_);
      done_.push_back(index);
      whyNot_.push_back(whyNot);
      doneOnWorker_ &= std::this_thread::get_id() != uiThread_;
    };
    return r;
  }
  std::vector<int> done()
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return done_;
  }
  // What each onDone was told, in the order they came ("" for a request carried out).
  std::vector<std::string> whyNot()
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return whyNot_;
  }
  std::string target() const { return targetsFolder() + "/" + tsAgentTargetFileName(game_); }

  const std::string game_ = gameFolder("Galeward");
  const std::thread::id uiThread_ = std::this_thread::get_id();
  size_t requests_ = 0;
  std::mutex mutex_;
  std::vector<int> done_;    // guarded by mutex_
  std::vector<std::string> whyNot_; // guarded by mutex_
  bool doneOnWorker_ = true; // guarded by mutex_
};

TEST_F(BgUpdateRoutineTest, alternatingRequestsEndAsTheLastOneAsked)
{
  for (const bool lastEnables : {true, false})
  {
    SCOPED_TRACE(lastEnables ? "ends enabled" : "ends disabled");
    BgUpdateRoutine manager;
    const size_t first = requests_;
    for (int i = 0; i < 20; i++) ASSERT_TRUE(manager.request(request((i % 2 == 0) != lastEnables)));
    manager.stop();
    EXPECT_EQ(tsPathExists(target()), lastEnables);
    // Every onDone, once each, in the order of the requests, on the worker.
    std::vector<int> expected;
    for (size_t i = 0; i < 20; i++) expected.push_back(int(first + i));
    const std::vector<int> all = done();
    EXPECT_EQ(std::vector<int>(all.end() - 20, all.end()), expected);
  }
  EXPECT_TRUE(doneOnWorker_);
}

TEST_F(BgUpdateRoutineTest, onDoneFollowsFailedRequestsToo)
{
  BgUpdateRoutine manager;
  ASSERT_TRUE(manager.request(request(true, ""))); // no project: nothing registered
  BgUpdateRequest missing = request(true);
  missing.folder = game_ + "/missing";
  ASSERT_TRUE(manager.request(std::move(missing)));
  BgUpdateRequest noCallback = request(false);
  noCallback.onDone = nullptr;
  ASSERT_TRUE(manager.request(std::move(noCallback)));
  manager.stop();
  EXPECT_EQ(done(), (std::vector<int>{0, 1}));
  // Nothing was registered, and the page is told so.
  EXPECT_EQ(whyNot(), (std::vector<std::string>{
                          "Background updates could not be switched on: the game has no project name.",
                          "Background updates could not be switched on: the game folder " + game_ +
                              "/missing does not exist."}));
  EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{});
}

// The game updater cannot work in a folder whose name holds a '\\': enabling registers nothing (the
// agent would start a launcher that fails at every rescan), switching off removes a target made before.
TEST_F(BgUpdateRoutineTest, aGameFolderWithABackslashIsNotRegisteredButAnOldTargetIsRemoved)
{
  const std::string folder = gameFolder("Back\\Slash");
  BgUpdateRoutine manager;
  BgUpdateRequest enable = request(true);
  enable.folder = folder;
  ASSERT_TRUE(manager.request(std::move(enable)));
  manager.stop();
  EXPECT_EQ(done(), (std::vector<int>{0}));
  EXPECT_EQ(whyNot(), std::vector<std::string>{kBgUpdateRefusedText});
  EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{});
  EXPECT_TRUE(log_.contains("Background updates of galeward not enabled: the game folder " + folder +
                            " holds a backslash ('\\'), which the updater cannot work with"))
      << testing::PrintToString(log_.calls());

  // A target registered before (by hand, or by an older launcher) is removed when switched off.
  ASSERT_TRUE(tsAgentAddTarget("galeward", folder, "", "", "", agentEnvironment()));
  ASSERT_EQ(fileNames(targetsFolder()).size(), 1u);
  BgUpdateRoutine again;
  BgUpdateRequest disable = request(false);
  disable.folder = folder;
  ASSERT_TRUE(again.request(std::move(disable)));
  again.stop();
  EXPECT_EQ(fileNames(targetsFolder()), std::vector<std::string>{});
  EXPECT_EQ(whyNot(), (std::vector<std::string>{kBgUpdateRefusedText, ""}));
}

TEST_F(BgUpdateRoutineTest, stopFinishesQueuedWorkThenRefusesNewRequests)
{
  BgUpdateRoutine manager;
  for (int i = 0; i < 3; i++) ASSERT_TRUE(manager.request(request(true)));
  manager.stop();
  EXPECT_EQ(done(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(manager.isFinished());

  // After the stop: nothing runs, onDone comes at once on the calling thread.
  EXPECT_FALSE(manager.request(request(false)));
  EXPECT_EQ(done(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(whyNot(), (std::vector<std::string>{"", "", "", kBgUpdateClosingText}));
  EXPECT_TRUE(tsPathExists(target()));
  EXPECT_TRUE(log_.contains("Background update request for galeward refused: the launcher is shutting down"));
  manager.stop(); // again: nothing to wait for
}

TEST_F(BgUpdateRoutineTest, managerWithoutRequestsStopsAtOnce)
{
  BgUpdateRoutine manager;
  manager.stop();
  EXPECT_TRUE(manager.isFinished());
  EXPECT_FALSE(log_.anyContains("Waiting for thread"));
}
} // namespace
