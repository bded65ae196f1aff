// The agent's test world: data and config folders of its own, game folders with a recording launcher
// stand-in and their target files, a session double whose version answers arrive on worker threads
// as the real session's do, and an agent whose timers fire when the test says so (TickedApp).
//
//   class MyTest : public AgentAppFixture {};
//   TEST_F(MyTest, x) {
//     const std::string game = addGame("g1", "galeward");
//     session().answers["galeward"].newer = true;
//     AgentApp app;
//     ASSERT_TRUE(app.startChecks());
//     app.tick();
//     waitIdle();
//   }
#pragma once

#include "agent/agentApp.h"
#include "agent/agentTarget.h"

#include "support/TestTempDir.h"
#include "support/engineLogCapture.h"
#include "support/net/TestChildProcess.h"
#include "support/net/UdpReceiver.h"
#include "support/scopedEnv.h"
#include "support/session/RefusingSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A version text that counts its releases.
class CountedString final : public ITessor2String
{
public:
  explicit CountedString(int &released) : released_(released) {}
  void release() override
  {
    released_++;
    delete this;
  }
  size_t length() const override { return 1; }
  const char *text() const override { return "2"; }

private:
  ~CountedString() = default;
  int &released_;
};

// A session whose version requests answer as each project's Answer says, on a thread of their own.
class ScriptedSession final : public RefusingSession
{
public:
  struct Answer
  {
    Tessor2Result immediate = Tessor2Result::OK; // the starting operation's result
    Tessor2Result result = Tessor2Result::OK;    // the callback's
    bool newer = false;                          // CheckVersion: the versions differ
    bool known = true;                           // GetVersion: the service knows a version
    bool held = false;                           // the answer waits for openGate()
  };

  // Set up by the test while no request runs; read under the lock afterwards.
  std::map<std::string, Answer> answers;

  // "check <folder> <project>[ <tag>]" or "version <project> <tag>", in order.
  std::vector<std::string> requests()
  {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }
  int stringsReleased()
  {
    std::lock_guard<std::mutex> g(lock_);
    return stringsReleased_;
  }
  // Waits until every started request has called back.
  bool waitIdle()
  {
    std::unique_lock<std::mutex> g(lock_);
    return idle_.wait_for(g, std::chrono::seconds(10), [&] { return running_ == 0; });
  }
  // Lets held answers go.
  void openGate()
  {
    std::lock_guard<std::mutex> g(lock_);
    gateOpen_ = true;
    gate_.notify_all();
  }
  // The marker of differing versions: never released by the receiver.
  static ITessor2String *marker();

  void release() override
  {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> g(lock_);
      threads.swap(threads_);
    }
    for (std::thread &t : threads) t.join();
    delete this;
  }

  Tessor2Result checkVersionAsync(const char *folder, const char *project, Tessor2AsyncCall *call) override
  {
    return start(Tessor2ActionType::CheckVersion, std::string("check ") + folder + " " + project, project, call);
  }
  Tessor2Result checkVersionTagAsync(const char *folder, const char *project, const char *tag,
                                     Tessor2AsyncCall *call) override
  {
    return start(Tessor2ActionType::CheckVersion, std::string("check ") + folder + " " + project + " " + tag,
                 project, call);
  }
  Tessor2Result getVersionAsync(const char *project, const char *tag, Tessor2AsyncCall *call) override
  {
    return start(Tessor2ActionType::GetVersion, std::string("version ") + project + " " + tag, project, call);
  }

private:
  ~ScriptedSession() override = default;

  Tessor2Result start(Tessor2ActionType type, std::string request, const std::string &project,
                      Tessor2AsyncCall *call)
  {
    std::lock_guard<std::mutex> g(lock_);
    requests_.push_back(std::move(request));
    const Answer answer = answers[project];
    if (answer.immediate != Tessor2Result::OK) return answer.immediate;
    running_++;
    ITessor2SessionCB *cb = call->callback;
    threads_.emplace_back(
        [this, type, answer, cb]
        {
          if (answer.held)
          {
            std::unique_lock<std::mutex> held(lock_);
            gate_.wait(held, [&] { return gateOpen_; });
          }
          void *object = nullptr;
          if (answer.result == Tessor2Result::OK && type == Tessor2ActionType::CheckVersion && answer.newer)
            object = marker();
          if (answer.result == Tessor2Result::OK && type == Tessor2ActionType::GetVersion && answer.known)
            object = new CountedString(stringsReleased_);
          cb->onActionDone(type, nullptr, answer.result, object);
          std::lock_guard<std::mutex> done(lock_);
          running_--;
          idle_.notify_all();
        });
    return Tessor2Result::OK;
  }

  std::mutex lock_;
  std::condition_variable idle_, gate_;
  bool gateOpen_ = false;
  std::vector<std::string> requests_;
  std::vector<std::thread> threads_;
  int running_ = 0;
  int stringsReleased_ = 0; // written by the receiver's release on a worker thread, read after waitIdle
};

// An agent whose check and rescan timers fire at once when the test says so.
class TickedApp : public AgentApp
{
public:
  void fireCheckTimer()
  {
    checkTimer_.start(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void fireRescanTimer()
  {
    rescanTimer_.start(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

class AgentAppFixture : public ::testing::Test
{
protected:
  AgentAppFixture();
  ~AgentAppFixture() override;

  // A game folder dir/games/<name> with the launcher stand-in "launcher" in it and its target file;
  // the folder's path. With a manifest, one is put there too (tsTspPath).
  std::string addGame(const std::string &name, const std::string &project, const std::string &tag = "",
                      const std::string &params = "", bool manifest = true);
  // The target file of the folder and the targets folder.
  std::string targetFile(const std::string &folder) const;
  std::string targetsFolder() const;
  // The launcher stand-in of a game folder, and what it recorded when it ran ("" before): its working
  // folder, each argument (argv[0] first), its DMM_, XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID
  // variables, and "session leader" when it leads a session, one per line.
  static std::string launcher(const std::string &folder) { return folder + "/launcher"; }
  static std::string launcherRecord(const std::string &folder);
  // Waits until the launcher stand-in of the folder has written its record.
  static bool waitLauncherRecord(const std::string &folder);

  // A copy of sleep at the path (its folder made), started for a minute; returns once the child runs
  // that image, so that process scans see it.
  void runSleeper(TestChildProcess &child, const std::string &path);

  // The session the next AgentApp::startChecks gets (made by the fixture; owned by that app).
  ScriptedSession &session() { return *session_; }
  // A fresh session for the next startChecks (one not taken yet is released).
  ScriptedSession &newSession();

  TestTempDir dir_;
  ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").c_str()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
  EngineLogCapture log_;
  UdpReceiver statsd_; // the metrics' host: no name is looked up
  std::string statsdAddress_ = "127.0.0.1:" + std::to_string(statsd_.port());
  ScopedEnv statsdHost_{"VORNAK_STATSD_HOST", statsdAddress_.c_str()};

private:
  ScriptedSession *session_;
};
