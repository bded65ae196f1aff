// Test helpers for projects and their actions: a downloader in a private registry, a game folder with
// a manifest, and an action whose steps the test scripts.
#pragma once

#include "prog/1stPartyLibs/tessor2/downloader/loader/recordingCallback.h"
#include "prog/1stPartyLibs/tessor2/downloader/manifest/tspBuilder.h"
#include "support/downloader/TestLoaderScope.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/downloader/TsdProject.h"
#include "tessor2/downloader/TsdProjectAction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Polls cond every millisecond for at most 10 s.
inline bool waitFor(const std::function<bool()> &cond)
{
  for (int i = 0; i < 10000; ++i)
  {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// An action whose init and run the test supplies. By default init is the base preparation and run
// returns at once; entered is set when run begins.
class ScriptedAction : public TsdProject::Action
{
public:
  ScriptedAction(TsdProject &project, std::string name) : Action(project, std::move(name)) {}

  std::function<bool(ScriptedAction &)> onInit;
  std::function<void(ScriptedAction &)> onRun;
  std::function<bool(zip_file *, const std::string &, const struct zip_stat &, int)> onEntry;
  TsEvent entered;

  bool init() override { return onInit ? onInit(*this) : Action::init(); }
  void run() override
  {
    entered.set();
    if (onRun) onRun(*this);
  }
  bool processEntry(zip_file *entry, const std::string &target, const struct zip_stat &info,
                    int kind) override
  {
    return onEntry ? onEntry(entry, target, info, kind) : false;
  }
  bool baseInit() { return Action::init(); }
};

// Runs until stopped (at most 10 s), then reports the stop.
inline void runUntilStopped(ScriptedAction &a)
{
  if (a.stopEvent().wait(10000)) a.onStopped();
}

// Runs until the gate opens (at most 10 s), whatever the stop event says meanwhile, so that actions
// queued in the meantime stay pending; then reports the stop when there was one.
inline std::function<void(ScriptedAction &)> runUntilGate(TsEvent &gate)
{
  return [&gate](ScriptedAction &a)
  {
    gate.wait(10000);
    if (a.stopEvent().isSet()) a.onStopped();
  };
}

class ProjectTest : public ::testing::Test
{
protected:
  // The game folder "<temp>/Game" (created) with the manifest game.tsp when bytes are given.
  std::string makeGame(const std::string &tspBytes = std::string())
  {
    const std::string folder = games.file("Game");
    EXPECT_TRUE(tsCreateFolderTree(folder));
    if (!tspBytes.empty())
    {
      EXPECT_TRUE(tsWriteTextFile(folder + "/game.tsp", tspBytes));
    }
    return folder;
  }

  TsdProject &open(const std::string &folder, ITessor2DownloaderProjectCB &callback)
  {
    ITessor2DownloaderProject *p = loader->openProject("game", folder.c_str(), &callback);
    EXPECT_NE(p, nullptr);
    return *static_cast<TsdProject *>(p);
  }

  TestLoaderScope scope;
  TestTempDir games;
  // Before the loader, so that they outlive the projects' last reports.
  RecordingProjectCallback cb;
  RecordingProjectCallback polledCb{true};
  std::unique_ptr<TsdLoader> loader = scope.makeLoader();
};
