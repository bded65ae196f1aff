// Doubles of the package downloader, its project and the account session for the update sequence
// tests, behind the interfaces the real objects implement.
//
// FakeProject runs each started action's script on a thread of its own, as the real project runs
// actions on its action thread, and records every operation the job calls. A script reports through
// the callback the job gave openProject and may wait for the job's stop (waitStop).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/ITessor2Downloader.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
#include "tessor2/session/ITessor2Session.h"
#include "updater/TsUpdater.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/internal/updaterGlobals.h"

#include "support/session/RefusingSession.h"

class FakeProject final : public ITessor2DownloaderProject
{
public:
  using Script = std::function<void(ITessor2DownloaderProjectCB &cb, FakeProject &project)>;

  // Scripts by action: "check", "update", "seed", "uninstall", "purify". An action without one
  // ends at once with the project going idle.
  std::map<std::string, Script> scripts;
  std::string errorDetail;
  // What getDownloadStatus gives; none unless set.
  bool hasDownloadStatus = false;
  TsdDownloadStatus downloadStatus{};

  explicit FakeProject(ITessor2DownloaderProjectCB *cb) : cb_(cb) {}
  ~FakeProject() { join(); }

  // Every operation the job called, in order ("startCheck", "setPreviousTsp /x", "stop", ...).
  std::vector<std::string> calls() const
  {
    std::lock_guard<std::mutex> g(mutex_);
    return calls_;
  }
  // The keep list the job handed to startPurify (null entries as "").
  std::vector<std::string> purifyKeep() const
  {
    std::lock_guard<std::mutex> g(mutex_);
    return keep_;
  }
  // For scripts: waits until the job stops the project; false after 10 s.
  bool waitStop()
  {
    std::unique_lock<std::mutex> l(mutex_);
    return changed_.wait_for(l, std::chrono::seconds(10), [this] { return stopped_; });
  }
  // Makes a list the receiver owns.
  static ITessor2Strings *list(std::vector<std::string> texts) { return new TsStrings(std::move(texts)); }

  void stop() override
  {
    record("stop");
    std::lock_guard<std::mutex> g(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  void startCheck() override { start("check"); }
  void startUpdate() override { start("update"); }
  void startSeed() override { start("seed"); }
  void startUninstall() override { start("uninstall"); }
  void startPurify(const char *const *keep, uint32_t count) override
  {
    {
      std::lock_guard<std::mutex> g(mutex_);
      keep_.clear();
      for (uint32_t i = 0; i < count; i++) keep_.push_back(keep[i] ? keep[i] : "");
    }
    start("purify");
  }
  void setPackRequestFolder(const char *folder) override
  {
    record(std::string("setPackRequestFolder ") + folder);
  }
  void enableAllPacks() override { record("enableAllPacks"); }
  void setOnlyChanged() override { record("setOnlyChanged"); }
  void setOnlyPacks() override { record("setOnlyPacks"); }
  void setPreviousTsp(const char *path) override { record(std::string("setPreviousTsp ") + path); }
  void addIgnoredExe(const char *path) override { record(std::string("addIgnoredExe ") + path); }
  void setUpdateListFromInstall() override { record("setUpdateListFromInstall"); }
  const char *getErrorDetail() override { return errorDetail.c_str(); }

  // Not used by the job.
  int getStatus() override { return 0; }
  bool getDownloadStatus(TsdDownloadStatus *out) override
  {
    if (hasDownloadStatus && out) *out = downloadStatus;
    return hasDownloadStatus;
  }
  ITessor2DownloaderPeers *getPeers() override { return nullptr; }
  ITessor2Tsp *getTsp() override { return nullptr; }
  const char *getTspPath() override { return ""; }
  bool poll() override { return false; }
  void stopAction() override { record("stopAction"); }
  bool pause() override { return false; }
  bool resume() override { return false; }
  bool isPaused() override { return false; }
  void startDownload() override { record("startDownload"); }
  void enablePack(const char *) override {}
  void setPackPriority(const char *, uint32_t) override {}
  void disableWin64() override {}
  void copyPacksFrom(ITessor2DownloaderProject *) override {}
  void addNameToSetA(const char *) override {}
  void addNameToSetB(const char *) override {}

private:
  void record(std::string call)
  {
    std::lock_guard<std::mutex> g(mutex_);
    calls_.push_back(std::move(call));
  }
  void start(const std::string &action)
  {
    record("start " + action);
    join();
    {
      std::lock_guard<std::mutex> g(mutex_);
      stopped_ = false;
    }
    // An action without a script has nothing to do: the project goes idle at once.
    auto it = scripts.find(action);
    Script script = it != scripts.end() ? it->second : [](ITessor2DownloaderProjectCB &cb, FakeProject &) {
      cb.onStatus(0, 0);
    };
    worker_ = std::thread([this, script] { script(*cb_, *this); });
  }
  void join()
  {
    if (worker_.joinable()) worker_.join();
  }

  ITessor2DownloaderProjectCB *cb_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  std::vector<std::string> calls_, keep_;
  std::thread worker_;
};

class FakeDownloader final : public ITessor2Downloader
{
public:
  // Called with the project when it is opened, before the job uses it.
  std::function<void(FakeProject &)> onOpen = [](FakeProject &) {};
  // openProject gives no project.
  bool noProject = false;
  // Released by the job: set to true.
  bool *released = nullptr;
  std::vector<std::string> settings;

  void release() override
  {
    if (released) *released = true;
    delete this;
  }
  ITessor2DownloaderProject *openProject(const char *name, const char *folder,
                                         ITessor2DownloaderProjectCB *callback) override
  {
    settings.push_back(std::string("openProject ") + name + " " + folder);
    if (noProject) return nullptr;
    project_ = std::make_unique<FakeProject>(callback);
    onOpen(*project_);
    return project_.get();
  }
  void setDownloadLimit(uint32_t v) override { settings.push_back("down " + std::to_string(v)); }
  void setUploadLimit(uint32_t v) override { settings.push_back("up " + std::to_string(v)); }
  void enableUtp(bool on) override { settings.push_back(std::string("utp ") + (on ? "on" : "off")); }
  void enableDht(bool on) override { settings.push_back(std::string("dht ") + (on ? "on" : "off")); }
  void enablePeerExchange(bool on) override { settings.push_back(std::string("pex ") + (on ? "on" : "off")); }
  void enableTrackerExchange(bool on) override
  {
    settings.push_back(std::string("tex ") + (on ? "on" : "off"));
  }

  // Not used by the sequence.
  bool getStats(TsdSessionStats *) override { return false; }
  void addHttpSeed(const char *, int) override {}
  void addHighBandSeed(const char *) override {}
  void addLocalHttpSeed(const char *) override {}
  void setListenPorts(uint16_t, uint16_t) override {}
  void addTrackers(const char *const *, uint32_t) override {}
  void addLocalTrackers(const char *const *, uint32_t) override {}
  void addSeedTrackers(const char *const *, uint32_t) override {}
  void setSpeedThresholds(uint32_t, uint32_t) override {}
  void setLowSpeedTimeout(uint32_t) override {}
  void setSpeedCheckTime(uint32_t) override {}
  void setSilentMode(bool) override {}
  void setSilentModeLimits(uint32_t, uint32_t) override {}
  void addForcedPeer(const char *, uint16_t) override {}
  void enableLsd(bool) override {}
  void enableMetadataExchange(bool) override {}
  void setForceIncomingEncryption(bool) override {}
  void setForceOutgoingEncryption(bool) override {}
  void setEncryptionLevel(int) override {}
  void setPreferRc4(bool) override {}
  void setStatsEnvironment(const char *) override {}
  void setStatsServer(const char *, uint16_t) override {}

  FakeProject *project() const { return project_.get(); }

private:
  ~FakeDownloader() = default;
  std::unique_ptr<FakeProject> project_;
};

// A session whose version checks answer as scripted; every other request is refused. A request
// may wait for the job's stop, as one the package master holds does: the stop aborts it, and it
// fails as the HTTP client's aborted transfer does.
class FakeSession final : public RefusingSession
{
public:
  // The transfer failure of an aborted request.
  static constexpr const char *kAborted = "Operation was aborted by an application callback";

  Tessor2Result versionResult = Tessor2Result::OK;
  // Why the version checks failed, as getFailureText tells it; empty: no reason.
  std::string versionFailure;
  // The answers of the version checks in turn; "no newer version" once they are used up.
  std::vector<bool> newer;
  // The version checks, or the manifest downloads, wait for the stop (logging "FakeSession: waiting
  // for the stop") and fail then.
  bool versionWaitsForStop = false;
  bool tspWaitsForStop = false;
  // Each check, as "folder project" or "folder project tag".
  std::vector<std::string> checks;
  bool *released = nullptr;

  void release() override
  {
    if (released) *released = true;
    delete this;
  }
  Tessor2Result checkVersion(const char *folder, const char *project, bool *differs) override
  {
    return answer(std::string(folder) + " " + project, differs);
  }
  Tessor2Result checkVersionTag(const char *folder, const char *project, const char *tag,
                                bool *differs) override
  {
    return answer(std::string(folder) + " " + project + " " + tag, differs);
  }
  Tessor2Result getTsp(const char *, ITessor2Binary **) override
  {
    if (!tspWaitsForStop) return Tessor2Result::FAIL;
    return aborted(Tessor2ActionType::GetTsp);
  }
  ITessor2String *getFailureText(Tessor2ActionType type) override
  {
    const auto it = failures_.find(type);
    return it == failures_.end() || it->second.empty() ? nullptr : new Text(it->second);
  }

private:
  ~FakeSession() override = default;
  Tessor2Result answer(std::string check, bool *differs)
  {
    checks.push_back(std::move(check));
    if (versionWaitsForStop) return aborted(Tessor2ActionType::CheckVersion);
    failures_[Tessor2ActionType::CheckVersion] = versionFailure;
    if (versionResult != Tessor2Result::OK) return versionResult;
    *differs = checks.size() <= newer.size() && newer[checks.size() - 1];
    return Tessor2Result::OK;
  }
  Tessor2Result aborted(Tessor2ActionType type)
  {
    tsLog("FakeSession: waiting for the stop");
    updaterStopEvent.wait(10000);
    failures_[type] = kAborted;
    return Tessor2Result::FAIL;
  }

  std::map<Tessor2ActionType, std::string> failures_;
};

// What a job with the doubles meets, and what it did.
struct FakeJob
{
  // The session's version checks: their result (and why they failed) and, in turn over the runs of
  // the job (a job that starts over goes on with the answers its first run left), whether a newer
  // version exists; whether they, or the manifest downloads, wait for the stop (FakeSession).
  Tessor2Result versionResult = Tessor2Result::OK;
  std::string versionFailure;
  std::vector<bool> newer;
  bool versionWaitsForStop = false, tspWaitsForStop = false;
  // The project's actions.
  std::map<std::string, FakeProject::Script> scripts;
  // The manifest step: its result, and what it does first (such as writing the manifest); with
  // realUpdateTsp the job's own step asks the session instead.
  bool realUpdateTsp = false;
  bool updateTspResult = true;
  std::function<void()> onUpdateTsp = [] {};

  // Steps of the job outside the project, in order: "updateTsp", "setupTsload", "clearCacheFolders",
  // "saveTspStatus".
  std::vector<std::string> steps() const
  {
    std::lock_guard<std::mutex> g(mutex);
    return steps_;
  }
  void step(std::string name)
  {
    std::lock_guard<std::mutex> g(mutex);
    steps_.push_back(std::move(name));
  }

  // Filled when the job's run objects go: of every run object in turn, the keep list of the last one.
  std::vector<std::string> projectCalls, purifyKeep, settings, checks;
  // Run objects the job made.
  int runs = 0;
  bool downloaderReleased = false, sessionReleased = false;

  mutable std::mutex mutex;

private:
  std::vector<std::string> steps_;
};

// A run object with the doubles: the real init and sequence over FakeDownloader, FakeProject and
// FakeSession, with the manifest, status file, cache folders and download set-up recorded.
class FakeUpdater : public TsUpdater
{
public:
  FakeUpdater(const TsUpdaterOptions &options, FakeJob &job) : TsUpdater(options), job_(job) { job_.runs++; }
  ~FakeUpdater() override
  {
    const auto append = [](std::vector<std::string> &to, const std::vector<std::string> &more)
    { to.insert(to.end(), more.begin(), more.end()); };
    if (loader_)
    {
      append(job_.settings, loader_->settings);
      if (FakeProject *p = loader_->project())
      {
        append(job_.projectCalls, p->calls());
        job_.purifyKeep = p->purifyKeep();
      }
    }
    if (session_) append(job_.checks, session_->checks);
  }

  FakeProject *fakeProject() const { return loader_ ? loader_->project() : nullptr; }

  // Every run of tsUpdaterMain uses a FakeUpdater over the job while in scope.
  class Install
  {
  public:
    explicit Install(FakeJob &job)
    {
      current() = &job;
      updater_internal::setUpdaterFactory([](const TsUpdaterOptions &o) -> std::unique_ptr<TsUpdater>
                                          { return std::make_unique<FakeUpdater>(o, *current()); });
    }
    ~Install()
    {
      updater_internal::setUpdaterFactory(nullptr);
      current() = nullptr;
    }

  private:
    static FakeJob *&current()
    {
      static FakeJob *job = nullptr;
      return job;
    }
  };

  void saveTspStatus() override { job_.step("saveTspStatus"); }

protected:
  ITessor2Downloader *createDownloader() override
  {
    loader_ = new FakeDownloader;
    loader_->released = &job_.downloaderReleased;
    loader_->onOpen = [this](FakeProject &p) { p.scripts = job_.scripts; };
    return loader_;
  }
  ITessor2Session *createSession() override
  {
    session_ = new FakeSession;
    session_->released = &job_.sessionReleased;
    session_->versionResult = job_.versionResult;
    session_->versionFailure = job_.versionFailure;
    // The answers the job's earlier run objects have not used.
    session_->newer.assign(job_.newer.begin() + std::ptrdiff_t(std::min(job_.checks.size(), job_.newer.size())),
                           job_.newer.end());
    session_->versionWaitsForStop = job_.versionWaitsForStop;
    session_->tspWaitsForStop = job_.tspWaitsForStop;
    return session_;
  }
  bool updateTsp() override
  {
    job_.step("updateTsp");
    if (job_.realUpdateTsp) return TsUpdater::updateTsp();
    job_.onUpdateTsp();
    return job_.updateTspResult;
  }
  bool setupTsload() override
  {
    job_.step("setupTsload");
    return true;
  }
  void clearCacheFolders() override { job_.step("clearCacheFolders"); }

private:
  FakeJob &job_;
  FakeDownloader *loader_ = nullptr;
  FakeSession *session_ = nullptr;
};
