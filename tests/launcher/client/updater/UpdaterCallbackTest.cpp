/*
 * Checks the forwarder that passes updater reports on to a replaceable target, and the lookup from
 * stage and error codes to names. The forwarding cases put a recording target behind the
 * forwarder, send reports through it and then swap the target for null: while idle, during a
 * report on another thread, and from inside a report.
 */
#include "updater/UpdaterCallback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/base/tsEvent.h"
#include "updaterTestSupport.h"

namespace
{

class CountedList final : public ITessor2Strings
{
public:
  // Only counts the call and frees nothing, because the test's list lives on the stack and is read
  // afterwards.
  void release() override { released++; }
  uint32_t count() const override { return 0; }
  const char *get(uint32_t) const override { return nullptr; }
  int released = 0;
};

TEST(UpdaterCallbackTest, forwardsEveryReportUnchangedAndDropsThemWithoutATarget)
{
  RecordingCallback target;
  UpdaterCallback forward(&target);
  forward.onStage(UPDATER_RESPATCH);
  forward.onProgress(42, nullptr);
  forward.onError(UPDATER_ERROR_LOCK, "file");
  forward.onLog("\nline");
  EXPECT_EQ(target.stages(), std::vector<int>{UPDATER_RESPATCH});
  ASSERT_EQ(target.errors().size(), 1u);
  EXPECT_EQ(target.errors()[0].code, UPDATER_ERROR_LOCK);
  EXPECT_EQ(target.logs(), std::vector<std::string>{"\nline"});

  forward.setTarget(nullptr);
  forward.onStage(UPDATER_SEEDING);
  forward.onLog("dropped");
  CountedList list;
  forward.onFilesToDownload(&list); // nobody receives it: released here, not leaked
  EXPECT_EQ(list.released, 1);
  EXPECT_EQ(target.stages(), std::vector<int>{UPDATER_RESPATCH});
}

TEST(UpdaterCallbackTest, replacingTheTargetWaitsForReportsOnOtherThreads)
{
  struct Blocking : RecordingCallback
  {
    TsEvent entered, release;
    std::atomic<bool> done{false};
    void onLog(const char *) override
    {
      entered.set();
      release.wait(5000);
      done = true;
    }
  } blocking;
  UpdaterCallback forward(&blocking);
  std::thread reporter([&] { forward.onLog("slow"); });
  // The report must be inside the target before the replacer starts; otherwise setTarget could win
  // the race and "slow" would be dropped.
  ASSERT_TRUE(blocking.entered.wait(5000));
  std::atomic<bool> replaced{false};
  std::thread replacer(
      [&]
      {
        forward.setTarget(nullptr);
        replaced = true;
      });
  // Gives the replacer time to reach setTarget, so that a false flag means it is blocked rather
  // than not yet started.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(replaced); // still inside the old target
  blocking.release.set();
  replacer.join();
  reporter.join();
  EXPECT_TRUE(blocking.done);
}

TEST(UpdaterCallbackTest, aReportMayReplaceTheTargetItself)
{
  struct SelfClearing : RecordingCallback
  {
    UpdaterCallback *forward = nullptr;
    // Runs on the thread that is delivering the report, so waiting here for that report to end
    // would deadlock.
    void onError(int, const char *) override { forward->setTarget(nullptr); } // returns at once
  } target;
  UpdaterCallback forward(&target);
  target.forward = &forward;
  forward.onError(UPDATER_ERROR, nullptr);
  EXPECT_EQ(forward.target(), nullptr);
}

TEST(UpdaterNamesTest, namesCoverTheEnumerationsOnly)
{
  EXPECT_STREQ(tsUpdaterStageName(UPDATER_CHECKING_FAST), "UPDATER_CHECKING_FAST");
  EXPECT_STREQ(tsUpdaterStageName(UPDATER_SEEDING), "UPDATER_SEEDING");
  // Codes outside the enumeration, negative ones included, give null, so callers must check before
  // using the name as a string.
  EXPECT_EQ(tsUpdaterStageName(9), nullptr);
  EXPECT_EQ(tsUpdaterStageName(-1), nullptr);
  EXPECT_STREQ(tsUpdaterErrorName(UPDATER_ERROR), "UPDATER_ERROR");
  EXPECT_STREQ(tsUpdaterErrorName(UPDATER_ERROR_TSP_DOWNLOAD), "UPDATER_ERROR_TSP_DOWNLOAD");
  EXPECT_STREQ(tsUpdaterErrorName(UPDATER_ERROR_NETWORK), "UPDATER_ERROR_NETWORK");
  EXPECT_EQ(tsUpdaterErrorName(13), nullptr);
}

} // namespace
