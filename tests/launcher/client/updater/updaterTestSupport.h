// Helpers of the updater driver tests: a recording report target, a working folder held for a test,
// argument vectors, a scripted run object, and files written with their folders.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine2/ioSys/dataBlock.h"
#include "support/net/TestTempDir.h"
#include "support/testFiles.h"
#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsPath.h"
#include "updater/IUpdaterCallback.h"
#include "updater/TsUpdater.h"
#include "updater/TsUpdaterOptions.h"

// Writes a file, creating the folders above it.
inline void put(const std::string &path, const std::string &text)
{
  tsCreateFolderTree(tsPathGetParent(path));
  test_files::write_file(path, text);
}

// Keeps every report, thread-safe.
class RecordingCallback : public IUpdaterCallback
{
public:
  virtual ~RecordingCallback() = default;

  struct Error
  {
    int code;
    bool hasDetail;
    std::string detail;
  };

  void onStage(int stage) override
  {
    std::lock_guard<std::mutex> g(mutex_);
    stages_.push_back(stage);
    events_.push_back("stage " + std::to_string(stage));
  }
  void onProgress(int percent, const TsdDownloadStatus *status) override
  {
    std::lock_guard<std::mutex> g(mutex_);
    progress_.push_back(percent);
    events_.push_back("progress " + std::to_string(percent) + (status ? " status" : ""));
  }
  void onError(int error, const char *detail) override
  {
    std::lock_guard<std::mutex> g(mutex_);
    errors_.push_back({error, detail != nullptr, detail ? detail : ""});
    events_.push_back("error " + std::to_string(error) + (detail ? std::string(" ") + detail : ""));
  }
  void onFilesToDownload(ITessor2Strings *files) override
  {
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back("files " + std::to_string(files ? files->count() : 0));
    if (files) files->release();
  }
  void onLog(const char *line) override
  {
    std::lock_guard<std::mutex> g(mutex_);
    logs_.emplace_back(line);
  }

  std::vector<std::string> logs() const
  {
    std::lock_guard<std::mutex> g(mutex_);
    return logs_;
  }
  bool logged(const std::string &line) const
  {
    const auto l = logs();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  std::vector<Error> errors() const
  {
    std::lock_guard<std::mutex> g(mutex_);
    return errors_;
  }
  std::vector<int> stages() const
  {
    std::lock_guard<std::mutex> g(mutex_);
    return stages_;
  }
  std::vector<int> progress() const
  {
    std::lock_guard<std::mutex> g(mutex_);
    return progress_;
  }
  // Stages, progress, errors and file lists in the order they came ("stage 4", "progress 0 status",
  // "error 6", "files 2").
  std::vector<std::string> events() const
  {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<int> stages_, progress_;
  std::vector<Error> errors_;
  std::vector<std::string> logs_, events_;
};

// A fresh folder as the working folder while in scope.
class ScopedWorkFolder
{
public:
  ScopedWorkFolder()
  {
    char buf[4096];
    saved_ = getcwd(buf, sizeof(buf)) ? buf : "/";
    [[maybe_unused]] int rc = chdir(dir_.path().c_str());
  }
  ~ScopedWorkFolder() { [[maybe_unused]] int rc = chdir(saved_.c_str()); }
  ScopedWorkFolder(const ScopedWorkFolder &) = delete;
  ScopedWorkFolder &operator=(const ScopedWorkFolder &) = delete;

  const std::string &path() const { return dir_.path(); }
  std::string file(const std::string &name) const { return dir_.file(name); }
  void write(const std::string &name, const std::string &text) const
  {
    test_files::write_file(file(name), text);
  }
  std::string mkdir(const std::string &name) const
  {
    [[maybe_unused]] int rc = ::mkdir(file(name).c_str(), 0755);
    return file(name);
  }

private:
  TestTempDir dir_;
  std::string saved_;
};

// An argument vector as the driver takes it (argv[0] included).
class Args
{
public:
  Args(std::initializer_list<std::string> args) : Args(std::vector<std::string>(args)) {}
  explicit Args(std::vector<std::string> args) : texts_(std::move(args))
  {
    for (std::string &t : texts_) pointers_.push_back(t.data());
  }
  char **argv() { return pointers_.data(); }
  int argc() const { return static_cast<int>(pointers_.size()); }

private:
  std::vector<std::string> texts_;
  std::vector<char *> pointers_;
};

// Turns the BLK reader's fatal switches off, as a run does, for tests that parse directly.
inline void quietBlkReader()
{
  DataBlock::fatalIfFileMissing = false;
  DataBlock::fatalIfLoadFails = false;
  DataBlock::fatalIfWrongType = false;
  DataBlock::fatalIfParamMissing = false;
}

// A run object whose init and run do what the test says. Install with ScriptedRun::Install.
class ScriptedRun : public TsUpdater
{
public:
  struct Script
  {
    std::function<bool()> init = [] { return true; };
    std::function<bool()> run = [] { return true; };
    // Asked after run(): whether the job starts over (TsUpdater::restartAsked).
    std::function<bool()> restart = [] { return false; };
    std::function<void()> destroyed = [] {};
  };

  explicit ScriptedRun(const TsUpdaterOptions &options) : TsUpdater(options) {}
  ~ScriptedRun() override { script().destroyed(); }
  bool init() override { return script().init(); }
  bool run() override { return script().run(); }
  bool restartAsked() const override { return script().restart(); }

  static Script &script()
  {
    static Script s;
    return s;
  }

  // Makes every run use the script while in scope.
  class Install
  {
  public:
    explicit Install(Script s)
    {
      script() = std::move(s);
      updater_internal::setUpdaterFactory([](const TsUpdaterOptions &o) -> std::unique_ptr<TsUpdater>
                                          { return std::make_unique<ScriptedRun>(o); });
    }
    ~Install()
    {
      updater_internal::setUpdaterFactory(nullptr);
      script() = Script();
    }
  };
};
