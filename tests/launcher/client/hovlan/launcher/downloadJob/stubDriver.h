// A stand-in of the updater driver for the download job's tests: records each run's argument vector,
// runs the test's script on the job thread, and stops as the real driver does: a run forgets a stop
// request made before it began, and a stop request reaches a script that waits for it.
//
//   StubDriver driver;                           // installed until it goes
//   driver.setScript([](StubDriver &d, const Argv &argv, IUpdaterCallback &cb) {
//     cb.onStage(UPDATER_CHECKING_FAST);
//     return d.waitStopped() ? 4 : 0;
//   });
#pragma once

#include "hovlan/launcher/updaterDriver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Argv = std::vector<std::string>;

class StubDriver
{
public:
  using Script = std::function<int(StubDriver &driver, const Argv &argv, IUpdaterCallback &callback)>;

  StubDriver()
  {
    current() = this;
    app::set_updater_driver({&StubDriver::main, &StubDriver::stop});
  }
  ~StubDriver()
  {
    app::set_updater_driver({nullptr, nullptr});
    current() = nullptr;
  }

  // What each run does; without one a run returns 0 at once. Set while no job runs.
  void setScript(Script script)
  {
    std::lock_guard<std::mutex> guard(mutex_);
    script_ = std::move(script);
  }

  // For scripts: waits up to ms until a stop request reaches this run; true when one did.
  bool waitStopped(int ms = 10000)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped_; });
  }

  // For tests.
  std::vector<Argv> runs() const
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return runs_;
  }
  // The project (the entry after "-p") of each run.
  std::vector<std::string> projects() const
  {
    std::vector<std::string> out;
    for (const Argv &argv : runs())
    {
      auto p = std::find(argv.begin(), argv.end(), std::string("-p"));
      out.push_back(p != argv.end() && p + 1 != argv.end() ? *(p + 1) : std::string());
    }
    return out;
  }
  // Waits up to ms until n runs have begun.
  bool waitRuns(size_t n, int ms = 10000)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return runs_.size() >= n; });
  }
  // Waits up to ms until n stop requests have come in all.
  bool waitStops(int n, int ms = 10000)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stops_ >= n; });
  }
  int stops() const
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return stops_;
  }
  // Makes each stop request last ms after it has reached the run, as the real driver's does while it
  // stops every request of the HTTP client. Set while no job runs.
  void setStopLinger(int ms)
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopLingerMs_ = ms;
  }
  // The runs that began while a stop request was still under way.
  int runsBegunDuringAStop() const
  {
    std::lock_guard<std::mutex> guard(mutex_);
    return runsDuringStop_;
  }

private:
  static StubDriver *&current()
  {
    static StubDriver *driver = nullptr;
    return driver;
  }

  static int main(char **argv, int argc, IUpdaterCallback *callback)
  {
    StubDriver &self = *current();
    Argv args(argv, argv + argc);
    Script script;
    {
      std::lock_guard<std::mutex> guard(self.mutex_);
      self.stopped_ = false; // as the real driver: a stop made before the run is forgotten
      if (self.stopsUnderWay_ > 0) self.runsDuringStop_++;
      self.runs_.push_back(args);
      script = self.script_;
      self.cv_.notify_all();
    }
    return script ? script(self, args, *callback) : 0;
  }

  static void stop()
  {
    StubDriver &self = *current();
    int linger = 0;
    {
      std::lock_guard<std::mutex> guard(self.mutex_);
      self.stops_++;
      self.stopped_ = true;
      self.stopsUnderWay_++;
      linger = self.stopLingerMs_;
      self.cv_.notify_all();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(linger));
    std::lock_guard<std::mutex> guard(self.mutex_);
    self.stopsUnderWay_--;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  Script script_;
  std::vector<Argv> runs_;
  bool stopped_ = false;
  int stops_ = 0;
  int stopLingerMs_ = 0;
  int stopsUnderWay_ = 0;
  int runsDuringStop_ = 0;
};
