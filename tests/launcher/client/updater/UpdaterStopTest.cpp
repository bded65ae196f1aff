#include "updater/tsUpdater.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/net/RecordingHttpCallback.h"
#include "support/net/TestHttpServer.h"
#include "support/tsLogCapture.h"
#include "tessor2/base/tsEvent.h"
#include "tessor2/http/TsHttp.h"
#include "updater/internal/updaterGlobals.h"

namespace
{

// An HTTP error report that stops the job from the request's own thread, as the launcher's error
// handler does when the driver reports a failed request.
class StopOnError : public IHttpCallback
{
public:
  bool onStart(const std::string &) override { return true; }
  void onDone(const std::string &, const std::vector<uint8_t> &) override {}
  void onError(const std::string &, int) override
  {
    tsUpdaterStop();
    stopReturned.set();
  }
  void onFinish(const std::string &) override { finished.set(); }
  void onProgress(const std::string &, int) override {}

  TsEvent stopReturned, finished;
};

TEST(UpdaterStopTest, aStopFromARequestThreadStopsTheOthersButNotItself)
{
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  TestGate stall;
  server.reply("/stall", {.body = std::string(4096, 'x'), .stallAfter = 10, .gate = stall});
  server.reply("/fail", {.status = 500, .body = "no"});
  TsLogCapture cap;
  updater_internal::resetStop();

  RecordingHttpCallback other;
  TsHttp::instance().get(server.url("/stall"), {}, &other);
  ASSERT_TRUE(stall.waitArrived(5000));
  StopOnError failing;
  TsHttp::instance().get(server.url("/fail"), {}, &failing);

  // Waiting for its own request would hold the stop until the pool's time limit (or for ever).
  ASSERT_TRUE(failing.stopReturned.wait(5000));
  EXPECT_TRUE(other.waitFinished(0)); // the other request was stopped and awaited first
  EXPECT_TRUE(failing.finished.wait(5000));
  EXPECT_TRUE(updaterStopEvent.isSet());
  EXPECT_EQ(cap.count("Stop signal received"), 1u);
  stall.release();
}

TEST(UpdaterStopTest, theConsoleStopHandlerCountsAsAStop)
{
  TsLogCapture cap;
  updater_internal::resetStop();
  updaterStopEvent.set(); // what Ctrl+C does while a job runs
  tsUpdaterStop();
  EXPECT_EQ(cap.calls(), std::vector<std::string>{"Recurring stop signal received, ignored"});
}

} // namespace
