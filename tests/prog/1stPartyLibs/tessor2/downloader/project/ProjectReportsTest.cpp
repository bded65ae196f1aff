// How a project reports: directly to the callback or through the poll queue.
#include "projectFixture.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/TsStrings.h"
#include "tessor2/downloader/TsdProjectPoll.h"
#include "tessor2/downloader/tsdTypes.h"

namespace
{
using Reports = std::vector<std::string>;

// A list that counts the live instances, to show who frees it.
class CountedList final : public ITessor2Strings
{
public:
  // Shared by the whole test process, so a list leaked by one test would also show in a later
  // count. The private destructor leaves release() as the way for outside code to free a list, and
  // alive falls back to 0 only once each list has been released.
  static inline std::atomic<int> alive{0};
  CountedList() { ++alive; }
  void release() override { delete this; }
  uint32_t count() const override { return 0; }
  const char *get(uint32_t) const override { return nullptr; }

private:
  ~CountedList() { --alive; }
};

class ProjectReportsTest : public ProjectTest
{
};

TEST_F(ProjectReportsTest, openingReportsIdleOnceBeforeReturningInBothVariants)
{
  const std::string folder = makeGame();
  ITessor2DownloaderProject *direct = loader->openProject("game", folder.c_str(), &cb);
  EXPECT_EQ(cb.reports(), Reports{"status 0 0"});
  // The direct variant queues nothing, so poll() has nothing to deliver and answers false.
  EXPECT_FALSE(direct->poll());

  ITessor2DownloaderProject *polled = loader->openProject("other", folder.c_str(), &polledCb);
  ASSERT_NE(dynamic_cast<TsdProjectPoll *>(polled), nullptr);
  // Even with the poll queue, this first status reaches the callback before openProject returns.
  // It must not stay queued as well, or the poll below would report it a second time.
  EXPECT_EQ(polledCb.reports(), Reports{"status 0 0"});
  EXPECT_EQ(static_cast<TsdProjectPoll *>(polled)->queued(), 0u);
  EXPECT_FALSE(polled->poll());
  EXPECT_EQ(polledCb.reports(), Reports{"status 0 0"});
}

TEST_F(ProjectReportsTest, pollDeliversOneReportPerCallOldestFirstAndKeepsOnlyTheLatestProgress)
{
  TsdProject &p = open(makeGame(), polledCb);
  // A newer progress replaces the queued one and takes its place at the end. Here 10.7 and 20.2
  // vanish and 30.9 stands after "pack hq", so six notifications leave four reports: status, pack,
  // progress, stalled.
  p.notifyProgress(10.7f);
  p.setStatus(TSD_STATUS_DOWNLOADING, false);
  p.notifyProgress(20.2f);
  p.notifyPackComplete("hq");
  p.notifyProgress(30.9f);
  p.notifyStalled("No new data for 10 s; connected: nothing");
  // Nothing is delivered until polled.
  EXPECT_EQ(polledCb.reports(), Reports{"status 0 0"});

  // The answer tells whether more reports wait after this one, not whether one was delivered. Four
  // reports therefore give true three times, and the fourth call delivers its report and answers
  // false.
  EXPECT_TRUE(p.poll());
  EXPECT_TRUE(p.poll());
  EXPECT_TRUE(p.poll());
  EXPECT_FALSE(p.poll()); // the last one: nothing left
  EXPECT_FALSE(p.poll()); // an empty queue calls nothing
  EXPECT_EQ(polledCb.reports(), (Reports{"status 0 0", "status 4 0", "pack hq", "progress 30.000000",
                                         "stalled No new data for 10 s; connected: nothing"}));

  // Truncated toward zero.
  p.notifyProgress(99.9f);
  EXPECT_FALSE(p.poll());
  EXPECT_EQ(polledCb.reports().back(), "progress 99.000000");
}

TEST_F(ProjectReportsTest, statusAndErrorAreReportedOnlyWhenTheyChange)
{
  // The same calls must give the same list in both variants, whether the callback is reached at
  // once or through poll().
  for (RecordingProjectCallback *c : {&cb, &polledCb})
  {
    TsdProject &p = open(makeGame(), *c);
    p.setStatus(TSD_STATUS_CHECKING, false);
    p.setStatus(TSD_STATUS_CHECKING, false);
    p.setStatus(TSD_STATUS_CHECKING, true); // forced: reported again
    p.setError(TSD_ERROR_DISK);
    p.setError(TSD_ERROR_DISK);
    EXPECT_EQ(p.getStatus(), TSD_STATUS_CHECKING);
    p.stop(); // clears the error, so the same failure is reported again
    p.setError(TSD_ERROR_DISK);
    p.resetStatus();
    p.resetStatus(); // already idle: nothing
    // The call that ends the loop has still delivered the last report. In the direct variant the
    // first call already answers false.
    while (p.poll())
    {
    }
    // A status report gives the new status, then the old one: the forced repeat reads "1 1" and
    // the reset "0 1". stop() adds no line of its own and leaves the status at 1.
    EXPECT_EQ(c->reports(),
              (Reports{"status 0 0", "status 1 0", "status 1 1", "error 5", "error 5", "status 0 1"}))
        << (c == &cb ? "direct" : "polled");
    // The project goes before the next round opens one for the other callback.
    loader.reset();
    loader = scope.makeLoader();
  }
}

TEST_F(ProjectReportsTest, terminatedIsAlwaysFollowedByIdleWithTheOldStatus)
{
  for (RecordingProjectCallback *c : {&cb, &polledCb})
  {
    TsdProject &p = open(makeGame(), *c);
    p.notifyTerminated(); // from idle: still reported
    p.setStatus(TSD_STATUS_SEEDING, false);
    p.notifyTerminated();
    // A check without a list is a result of its own, recorded as "check ok", while a null list of
    // files to download is dropped.
    p.notifyCheckDone(nullptr);
    p.notifyFilesToDownload(nullptr); // nothing
    while (p.poll())
    {
    }
    // The idle status after "terminated" is reported even when nothing changed: "0 0" from idle,
    // "0 6" from seeding.
    EXPECT_EQ(c->reports(), (Reports{"status 0 0", "terminated", "status 0 0", "status 6 0", "terminated",
                                     "status 0 6", "check ok"}))
        << (c == &cb ? "direct" : "polled");
    EXPECT_EQ(p.getStatus(), TSD_STATUS_IDLE);
    loader.reset();
    loader = scope.makeLoader();
  }
}

TEST_F(ProjectReportsTest, listsAreHandedOverWhenPolledAndFreedWhenNever)
{
  {
    TsdProject &p = open(makeGame(), polledCb);
    p.notifyCheckDone(new CountedList());
    p.notifyFilesToDownload(new CountedList());
    EXPECT_TRUE(p.poll());
    EXPECT_FALSE(p.poll());
    // The callback released both.
    EXPECT_EQ(CountedList::alive, 0);
    // These are never polled, so the queue still owns both lists and has to free them when the
    // project is destroyed.
    p.notifyCheckDone(new CountedList());
    p.notifyFilesToDownload(new CountedList());
    p.notifyProgress(5);
    EXPECT_EQ(CountedList::alive, 2);
    loader.reset(); // destroys the project with three reports queued
  }
  EXPECT_EQ(CountedList::alive, 0);
  // Only the two polled lists were reported: destroying the project frees what is queued without
  // calling the callback.
  EXPECT_EQ(polledCb.reports(), (Reports{"status 0 0", "check done", "files"}));
}

TEST_F(ProjectReportsTest, aCallbackMayCallBackIntoThePolledProject)
{
  struct Reentrant : RecordingProjectCallback
  {
    Reentrant() : RecordingProjectCallback(true) {}
    ITessor2DownloaderProject *project = nullptr;
    void onError(int error) override
    {
      // Recorded first, so that "error 6" stands before the report that the nested poll delivers.
      RecordingProjectCallback::onError(error);
      // Queues a report and polls from inside a delivery.
      static_cast<TsdProject *>(project)->notifyDownloadDone();
      while (project->poll())
      {
      }
    }
  } reentrant;
  TsdProject &p = open(makeGame(), reentrant);
  // Set after opening, which already reports a status; onError, the one user of the pointer, is
  // not called before setError below.
  reentrant.project = &p;
  p.setError(TSD_ERROR_UNZIP);
  // One outer call brings both reports: the nested loop takes "download done", so nothing is left
  // and the answer is false.
  EXPECT_FALSE(p.poll());
  EXPECT_EQ(reentrant.reports(), (Reports{"status 0 0", "error 6", "download done"}));
  // The callback is a local of this test and the loader belongs to the fixture, so the project
  // must be destroyed while the callback still exists.
  loader.reset();
}

TEST_F(ProjectReportsTest, operationsThatReachTheActionAnswerAsIdleWithoutOne)
{
  TsdProject &p = open(makeGame(), cb);
  TsdDownloadStatus status{};
  EXPECT_FALSE(p.getDownloadStatus(nullptr));
  EXPECT_FALSE(p.getDownloadStatus(&status));
  EXPECT_EQ(p.getPeers(), nullptr);
  EXPECT_FALSE(p.pause()); // only while downloading
  EXPECT_TRUE(p.resume());
  EXPECT_FALSE(p.isPaused());
  EXPECT_STREQ(p.getErrorDetail(), "");
  // Without an action, pause() goes by the status alone: refused when idle, accepted now.
  p.setStatus(TSD_STATUS_DOWNLOADING, false);
  EXPECT_TRUE(p.pause());
}
} // namespace
