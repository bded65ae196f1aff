// Fixture of the download job's tests: the launcher's state (folders in a temporary folder), the driver
// stand-in and the recording page; every job is stopped before the launcher's state is freed.
#pragma once

#include "hovlan/launcher/internal/updaterJobTesting.h"
#include "hovlan/launcher/updaterArgs.h"
#include "hovlan/launcher/updaterJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/client/hovlan/launcher/launcherTestState.h"
#include "pageRecorder.h"
#include "stubDriver.h"
#include "support/testWait.h"

// A one-shot signal between the job thread and the test's thread.
class Signal
{
public:
  void set()
  {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  // Waits up to ms until set; true when it is.
  bool wait(int ms = kTestWaitMs)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return set_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

class UpdaterJobFixture : public LauncherStateTest
{
protected:
  void TearDown() override
  {
    app::set_updater_decision_hook({});
    app::stop_libupdater();
    LauncherStateTest::TearDown();
  }

  // The launcher configuration as BLK text.
  void setConfig(const std::string &text)
  {
    app::launcher_config.values = parseBlk(text);
  }

  // downloadGame as the page calls it.
  void download(const std::string &project, const std::string &tag, const ScriptValue &onProgress,
                const ScriptValue &onDone, int32_t flags, const ScriptValue &options = ScriptValue())
  {
    app::start_updater_thread(project, tag, onProgress, onDone, options, flags);
  }

  StubDriver driver;
  PageRecorder page;
};
