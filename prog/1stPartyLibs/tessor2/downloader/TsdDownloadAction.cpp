// The download action: adding the torrent, its run loop and the handling of its alerts.
#include "tessor2/downloader/TsdDownloadAction.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsUrl.h"
#include "tessor2/downloader/TsdLoader.h"
#include "tessor2/downloader/TsdPeerBalancer.h"
#include "tessor2/downloader/TsdStatistics.h"
#include "tessor2/downloader/internal/tsdTspRead.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdGameFolder.h"
#include "tessor2/downloader/tsdProcess.h"
#include "tessor2/downloader/tsdStallSources.h"
#include "tessor2/downloader/tsdTypes.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace
{
constexpr int kAlertPeriodMs = 50;
constexpr int kStatusPeriodMs = 1000;

int64_t nowMs()
{
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void logWaited(const char *what, int64_t startMs)
{
  const int64_t ms = nowMs() - startMs;
  tsLog("Waited %u.%03u seconds for %s", unsigned(ms / 1000), unsigned(ms % 1000), what);
}

// The project status a torrent state stands for.
int toProjectStatus(int state)
{
  switch (state)
  {
  case lt::torrent_status::checking_files:
    return TSD_STATUS_CHECKING;
  case lt::torrent_status::downloading_metadata:
  case lt::torrent_status::downloading:
    return TSD_STATUS_DOWNLOADING;
  case lt::torrent_status::finished:
    return TSD_STATUS_FINISHED;
  case lt::torrent_status::seeding:
    return TSD_STATUS_SEEDING;
  default:
    return TSD_STATUS_PREPARING;
  }
}

// The project error for a file error of the session, from the errno it carries.
int fileErrorCode(const lt::error_code &ec)
{
  if (ec.category() != lt::generic_category() && ec.category() != lt::system_category())
    return TSD_ERROR_DISK;
  switch (ec.value())
  {
  case EACCES:
  case EPERM:
  case EROFS:
    return TSD_ERROR_ACCESS;
  case ETXTBSY:
  case EBUSY:
    return TSD_ERROR_LOCKED;
  case ENOSPC:
  case EDQUOT:
    return TSD_ERROR_SPACE;
  default:
    return TSD_ERROR_DISK;
  }
}
} // namespace

TsdProject::Download::Download(TsdProject &project, TsdStorage *storage)
    : Download(project, storage, "Files download")
{
}

TsdProject::Download::Download(TsdProject &project, TsdStorage *storage, std::string name)
    : Action(project, std::move(name)), storage_(storage),
      stall_(int(std::min<long>(tsDeploymentNumber(TsDeployRole::DownloadReportInterval), INT_MAX)))
{
}

TsdProject::Download::~Download() = default;

void *TsdProject::Download::cast(int typeId)
{
  return typeId == TSD_RTTI_DOWNLOAD ? this : nullptr;
}

bool TsdProject::Download::init()
{
  if (!Action::init()) return false;
  std::vector<uint8_t> bytes;
  if (!tsReadFile(project_.tspPath(), bytes))
  {
    tsLog("Couldn't read file %s", project_.tspPath().c_str());
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    if (project_.tspData().project.empty() || project_.tspData().version.empty())
    {
      tsLog("Couldn't get project or version from %s", project_.tspPath().c_str());
      return false;
    }
  }
  if (!makeTorrentInfo(bytes)) return false;
  // The game folder is the save path and every file is placed at its path less the torrent's root
  // folder, so the session's own files (the part file) stay inside the game folder too.
  const lt::file_storage &fs = torrentInfo_->files();
  relativePaths_.clear();
  torrentToManifest_.clear();
  manifestToTorrent_.clear();
  for (lt::file_index_t i : fs.file_range())
  {
    const std::string path = fs.file_path(i);
    const size_t slash = path.find('/');
    relativePaths_.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
    if (fs.pad_file_at(i))
      torrentToManifest_.push_back(-1);
    else
    {
      torrentToManifest_.push_back(int32_t(manifestToTorrent_.size()));
      manifestToTorrent_.push_back(int32_t(int(i)));
    }
  }
  return torrentMatchesManifest();
}

bool TsdProject::Download::makeTorrentInfo(const std::vector<uint8_t> &bytes)
{
  // Manifests of large games list a hundred thousand files and more: the default limits of the
  // torrent parser are raised to what such a manifest needs. Only the throwing form of the parser
  // takes limits; what it throws is its error report, and is logged as the error-code forms' would be.
  lt::load_torrent_limits limits;
  limits.max_buffer_size = 512 * 1024 * 1024;
  limits.max_pieces = 0x8000000;
  limits.max_decode_depth = 100;
  limits.max_decode_tokens = 100000000;
  torrentInfo_.reset();
  try
  {
    torrentInfo_ = std::make_shared<lt::torrent_info>(
        lt::span<const char>(reinterpret_cast<const char *>(bytes.data()), long(bytes.size())), limits,
        lt::from_span);
  }
  catch (const lt::system_error &e)
  {
    tsLog("LT error: %s", e.code().message().c_str());
    return false;
  }
  catch (const std::exception &e)
  {
    tsLog("LT error: %s", e.what());
    return false;
  }
  if (!torrentInfo_->is_valid())
  {
    torrentInfo_.reset();
    tsLog("LT error: %s", "invalid torrent");
    return false;
  }
  return true;
}

bool TsdProject::Download::torrentMatchesManifest()
{
  // The torrent's parser cleans up names its own way (a dropped NUL byte or "." component, letters
  // outside UTF-8, a second file of one name renamed "a.1"): files it would place elsewhere than the
  // manifest says would be fetched to one place and checked at another.
  std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
  const std::vector<TsdTspFileRecord> &files = project_.tspData().files;
  bool same = files.size() == manifestToTorrent_.size();
  if (!same) tsd_internal::logFileCountDiffers(int(files.size()), int(manifestToTorrent_.size()));
  const lt::file_storage &fs = torrentInfo_->files();
  for (size_t m = 0; same && m < files.size(); ++m)
  {
    const lt::file_index_t t(manifestToTorrent_[m]);
    same = relativePaths_[size_t(int(t))] == files[m].path && fs.file_size(t) == files[m].size;
    if (!same) tsd_internal::logFileDiffers(int(m), files[m].path, relativePaths_[size_t(int(t))], fs.file_size(t));
  }
  if (!same) torrentInfo_.reset();
  return same;
}

int TsdProject::Download::toManifestIndex(lt::file_index_t file) const
{
  if (int(file) < 0 || size_t(int(file)) >= torrentToManifest_.size())
  {
    tsLog("Wrong torrent file index %d", int(file));
    return -1;
  }
  return torrentToManifest_[size_t(int(file))];
}

lt::torrent_handle TsdProject::Download::handle() const
{
  std::lock_guard<std::mutex> lock(handleLock_);
  return handle_;
}

void TsdProject::Download::setHandle(const lt::torrent_handle &h)
{
  std::lock_guard<std::mutex> lock(handleLock_);
  handle_ = h;
}

std::string TsdProject::Download::resumePath() const
{
  return tsdResumePath(project_.tspPath());
}

void TsdProject::Download::run()
{
  if (stopEvent().isSet())
  {
    onStopped();
    return;
  }
  project_.setStatus(TSD_STATUS_PREPARING, false);
  if (!addTorrent())
  {
    if (alerts_ && project_.loader().alerts()) project_.loader().alerts()->unsubscribe(alerts_);
    project_.notifyTerminated();
    return;
  }
  int64_t lastStatus = nowMs();
  while (!stopEvent().isSet())
  {
    if (pauseRequest_.isSet())
    {
      pauseRequest_.reset();
      pauseTorrent(true);
    }
    drainAlerts();
    if (awaitingResume_ && resumed_.isSet() && handle_.is_valid())
    {
      awaitingResume_ = false;
      const lt::torrent_status st = handle_.status({});
      if (st.state != lt::torrent_status::checking_resume_data)
      {
        resumed_.reset();
        onState(int(st.state));
      }
    }
    if (nowMs() - lastStatus >= kStatusPeriodMs && handle_.is_valid())
    {
      lastStatus = nowMs();
      const lt::torrent_status st = handle_.status();
      if (st.state == lt::torrent_status::downloading)
      {
        const int64_t got = st.total_payload_download - downloadedAtStart_;
        project_.notifyProgress(
            bytesToDownload_ > 0 ? std::min(100.0f, float(got) * 100.0f / float(bytesToDownload_)) : 0.0f);
      }
      else if (st.state == lt::torrent_status::checking_files)
        project_.notifyProgress(std::min(100.0f, st.progress * 100.0f));
      if (st.state == lt::torrent_status::downloading || st.state == lt::torrent_status::finished ||
          st.state == lt::torrent_status::seeding)
      {
        updateStatus(st);
        TsdDownloadStatus copy;
        {
          std::lock_guard<std::mutex> lock(statusLock_);
          copy = status_;
        }
        project_.notifyNetStatus(&copy);
      }
      checkFinishStuck(st);
      checkStall(st);
      followSeedRedirects();
    }
    alerts_->readyEvent().wait(kAlertPeriodMs);
  }
  onStopped();
}

bool TsdProject::Download::addTorrent()
{
  if (!seed_ && !stopProgramsOrReport()) return false;
  copyFromOtherProjects();
  TsdLoader &loader = project_.loader();
  std::string error;
  lt::session *session = loader.getSession(&error);
  if (!session)
  {
    tsLog("Couldn't init libtorrent session: %s", error.c_str());
    return false;
  }

  // Resume data first: reading it fills the whole parameter set, which the torrent, the save path,
  // the file layout and the flags then override.
  lt::add_torrent_params params;
  if (loadResumeData(params)) tsLog("Resume data used");
  params.ti = torrentInfo_;
  params.save_path = project_.folder();
  params.storage_mode = lt::storage_mode_sparse;
  params.renamed_files.clear();
  for (lt::file_index_t i : torrentInfo_->files().file_range())
    params.renamed_files[i] = relativePaths_[size_t(int(i))];
  params.flags |= lt::torrent_flags::paused | lt::torrent_flags::sequential_download;
  params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::duplicate_is_error);

  // Files outside the selection are not fetched, nor a pad file that only fills such a file's last
  // piece.
  const lt::file_storage &fs = torrentInfo_->files();
  params.file_priorities.assign(size_t(fs.num_files()), lt::default_priority);
  for (lt::file_index_t i : fs.file_range())
  {
    if (fs.pad_file_at(i)) continue;
    if (!isWanted(size_t(toManifestIndex(i))))
    {
      params.file_priorities[size_t(int(i))] = lt::dont_download;
      const lt::file_index_t next(int(i) + 1);
      if (int(next) < fs.num_files() && fs.pad_file_at(next))
        params.file_priorities[size_t(int(next))] = lt::dont_download;
    }
  }

  // The session opens the files itself, following any link at their names: a link another user put
  // there is replaced first, so the session never writes or creates what it leads to.
  for (lt::file_index_t i : fs.file_range())
    if (!fs.pad_file_at(i) && params.file_priorities[size_t(int(i))] != lt::dont_download &&
        tsdReplaceForeignLinks(project_.folder(), relativePaths_[size_t(int(i))]) < 0)
      return false;

  alerts_ = loader.alerts()->subscribe(torrentInfo_->info_hashes());
  if (!alerts_)
  {
    tsLog("LT error: %s", "the torrent is already in the session");
    return false;
  }
  lt::error_code ec;
  const lt::torrent_handle added = session->add_torrent(std::move(params), ec);
  if (ec)
  {
    tsLog("LT error: %s", ec.message().c_str());
    return false;
  }
  setHandle(added);
  for (const auto &[pack, priority] : project_.packPriorities()) setPackPriority(pack.c_str(), priority);

  const std::string name = project_.name();
  std::string version;
  {
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    version = project_.tspData().version;
  }
  attachPlugins(version);
  for (int i = 0; i < 4; ++i)
  {
    const std::string url = loader.seeds().getNextSeedUrl(project_.tspData().project, version);
    if (url.empty()) continue;
    takenSeeds_.push_back(url);
    // A web seed URL ending in '/' is followed by the torrent's name and each file's path.
    handle_.add_url_seed(url.back() == '/' ? url : url + "/");
    tsLog("HTTP seed %s added", url.c_str());
  }
  // The local trackers come first; the global ones join once the first tracker has answered (or
  // failed), so that a machine on a local network announces there before it reaches out.
  if (!loader.trackers(TSD_TRACKERS_LOCAL).empty())
    addTrackers(TSD_TRACKERS_LOCAL);
  else
  {
    addTrackers(TSD_TRACKERS_GLOBAL);
    globalTrackersAdded_ = true;
  }
  for (const TsdEndpoint &peer : loader.forcedPeers())
  {
    tsLog("Forced peer %s:%d", peer.address().to_string().c_str(), int(peer.port()));
    handle_.connect_peer(peer);
  }
  awaitingResume_ = true;
  handle_.resume();
  return true;
}

void TsdProject::Download::attachPlugins(const std::string &version)
{
  TsdLoader &loader = project_.loader();
  std::string project;
  {
    std::lock_guard<std::recursive_mutex> lock(project_.tspLock());
    project = project_.tspData().project;
  }
  // Both are made here, on the action's thread, and handed to the session, which ticks them on its own:
  // the statistics first, kept by the action too for its own counters, then the peer balancer.
  stats_ = std::make_shared<Stats>(tsdMakeTorrentProbe(handle_), loader.trackers(TSD_TRACKERS_SEED));
  handle_.add_extension([stats = stats_](const lt::torrent_handle &, lt::client_data_t) { return stats; });
  auto balancer = std::make_shared<PeerBalancer>(tsdMakeTorrentProbe(handle_), loader.seeds(),
                                                 PeerBalancer::settingsFrom(loader, project, version));
  handle_.add_extension([balancer](const lt::torrent_handle &, lt::client_data_t) { return balancer; });
  std::lock_guard<std::mutex> lock(handleLock_);
  balancer_ = std::move(balancer);
}

void TsdProject::Download::addTrackers(int kind)
{
  static const char *const kKinds[] = {"global", "local", "seeder"};
  const char *word = kind >= 0 && kind < 3 ? kKinds[kind] : "unknown";
  for (const std::string &url : project_.loader().trackers(kind))
  {
    tsLog("Using %s tracker %s", word, url.c_str());
    handle_.add_tracker(lt::announce_entry(url));
  }
}

void TsdProject::Download::drainAlerts()
{
  TsdAlert alert;
  while (alerts_ && alerts_->pop(alert)) onAlert(alert);
}

void TsdProject::Download::onAlert(const TsdAlert &a)
{
  if (a.is<lt::torrent_removed_alert>())
  {
    removed_.set();
    return;
  }
  if (a.is<lt::save_resume_data_alert>())
  {
    if (a.resumeData)
    {
      const std::vector<char> buf = lt::write_resume_data_buf(*a.resumeData);
      if (tsWriteFile(resumePath(), std::vector<uint8_t>(buf.begin(), buf.end()), TsWriteMode::Atomic))
        tsLog("Resume info has been saved into %s", resumePath().c_str());
    }
    resumeSaved_.set();
    return;
  }
  if (a.is<lt::torrent_paused_alert>())
  {
    tsLog("Torrent paused");
    pauseDone_.set();
    project_.notifyTorrentPause(true);
    return;
  }
  if (stopEvent().isSet())
  {
    tsLog("LT message skipped due to action stop");
    return;
  }
  if (a.is<lt::state_changed_alert>())
    onState(int(a.state));
  else if (a.is<lt::cache_flushed_alert>())
  {
    tsLog("Cache flushed due to %s", complete_ ? "torrent complete" : "pack complete");
    onCacheFlushed();
  }
  else if (a.is<lt::save_resume_data_failed_alert>())
  {
    tsLog("Couldn't get resume info");
    removeResumeFile(true);
    resumeSaved_.set();
  }
  else if (a.is<lt::fastresume_rejected_alert>())
  {
    tsLog("Resume info rejected due to: %s", a.error.message().c_str());
    seed_ = false;
    removeResumeFile(false);
  }
  else if (a.is<lt::torrent_resumed_alert>())
  {
    tsLog("Torrent resumed");
    resumed_.set();
    pauseDone_.set();
    project_.notifyTorrentPause(false);
  }
  else if (a.is<lt::file_completed_alert>() && !seed_)
    onFileComplete(a.file, !downloadingSeen_);
  else if (a.is<lt::tracker_reply_alert>() || a.is<lt::tracker_warning_alert>() || a.is<lt::tracker_error_alert>())
  {
    if (!globalTrackersAdded_ && handle_.is_valid())
    {
      globalTrackersAdded_ = true;
      addTrackers(TSD_TRACKERS_GLOBAL);
    }
  }
  else if (a.is<lt::file_error_alert>())
    onFileError(a);
  else if (a.is<lt::url_seed_alert>())
    stall_.seedFailed(a.seedUrl, a.seedError);
  else if (a.is<lt::hash_failed_alert>())
    stall_.hashFailed();
}

void TsdProject::Download::onFileError(const TsdAlert &a)
{
  resumeSaved_.set();
  pauseDone_.set();
  fileErrorSeen_ = true;
  tsLog("File system error %d", a.error.value());
  // The failing file alone: what an earlier, ignorable unpack failure left there is not this error's.
  project_.setErrorDetail(a.path);
  const int code = fileErrorCode(a.error);
  if (code == TSD_ERROR_LOCKED) onLockedFile(a.path);
  reportError(code);
  stopEvent().set();
}

void TsdProject::Download::onLockedFile(const std::string &file)
{
  // A file held by a running program (an executable being run) cannot be rewritten in place; moved
  // aside, it leaves its name free for the next attempt while the program keeps its copy.
  const std::string path = tsPathIsAbsolute(file) ? file : tsPathJoin(project_.folder(), file);
  if (!tsPathExists(path)) return;
  tsdLogFileLockers(path);
  tsdMoveToObsolete(path, project_.folder());
}

void TsdProject::Download::checkFinishStuck(const lt::torrent_status &st)
{
  const bool finished = st.state == lt::torrent_status::finished || st.state == lt::torrent_status::seeding;
  if (finished && project_.getStatus() == TSD_STATUS_DOWNLOADING) ++finishCounter_;
  if (finishCounter_ <= 5) return;
  Stats::sendCounter("error.finish");
  finishCounter_ = 0;
  tsLog("Torrent is finished but we still treat it as downloading");
  onState(lt::torrent_status::finished);
  onState(lt::torrent_status::seeding);
}

void TsdProject::Download::checkStall(const lt::torrent_status &st)
{
  if (st.state != lt::torrent_status::downloading || (st.flags & lt::torrent_flags::paused))
  {
    stall_.reset();
    sourcelessSeconds_ = 0;
    return;
  }
  // A seed the session could not connect to gives no alert: its connection's watch kept why. An error
  // answer comes as an alert too, with the server's own words.
  if (stats_)
    for (const TsdSeedConnectFailure &f : stats_->takeSeedConnectFailures())
      if (!f.answered) stall_.seedFailed(f.url, f.reason);
  const int64_t now = nowMs();
  // A connection being made is no source yet (num_peers leaves those out); a tracker that answered
  // once may bring peers at any time.
  stall_.sources(now, st.num_peers > 0 || !st.current_tracker.empty());
  sourcelessSeconds_ = stall_.sourcelessSeconds(now);
  switch (stall_.tick(now, st.total_wanted_done))
  {
  case TsdStallReport::Report:
  {
    // Only the connections made name a source, each with why nothing comes from it; the state of the
    // missing pieces tells a piece that waits for its hash check from one that nobody sends.
    std::vector<lt::peer_info> peers;
    handle_.get_peer_info(peers);
    const TsdPieceBits missing = tsdMissingPieces(st.pieces, handle_.get_piece_priorities());
    std::vector<std::string> connected;
    for (const lt::peer_info &p : peers)
      if (std::string source = tsdStallSource(p, missing); !source.empty()) connected.push_back(std::move(source));
    std::vector<lt::partial_piece_info> queue;
    handle_.get_download_queue(queue);
    const std::string report = stall_.text(now, connected, tsdMissingPiecesText(missing, queue), seedNextTries());
    tsLog("%s", report.c_str());
    project_.notifyStalled(report.c_str());
    break;
  }
  case TsdStallReport::Resumed:
    tsLog("New data arrives again after %d s without", stall_.idleSeconds(now));
    project_.notifyStalled("");
    break;
  case TsdStallReport::Nothing:
    break;
  }
}

std::shared_ptr<TsdProject::Download::PeerBalancer> TsdProject::Download::balancer() const
{
  std::lock_guard<std::mutex> lock(handleLock_);
  return balancer_;
}

std::map<std::string, std::string> TsdProject::Download::seedNextTries() const
{
  std::map<std::string, std::string> out;
  const std::shared_ptr<PeerBalancer> b = balancer();
  if (!b) return out;
  // The balancer's times are the seed list's steady clock; people read the time of day.
  const int64_t steadyNow = project_.loader().seeds().nowMs();
  for (const auto &[url, at] : b->retries().nextTries)
  {
    const std::time_t when =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + std::chrono::milliseconds(at - steadyNow));
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    out[url] = text;
  }
  return out;
}

void TsdProject::Download::followSeedRedirects()
{
  if (!stats_) return;
  // Every seed this download adds ends in '/'. One without it is a redirect target the session made:
  // the target's origin alone, since the session keeps the whole redirect address per file. A mirror
  // that a seed redirects to serves the seed's paths, so the target's origin with each seed's path
  // is a seed of every file.
  const std::set<std::string> seeds = handle_.url_seeds();
  std::set<std::string> paths;
  for (const std::string &url : seeds)
    if (!url.empty() && url.back() == '/')
    {
      const std::string rest = tsUrlStripScheme(url);
      const size_t slash = rest.find('/');
      paths.insert(slash == std::string::npos ? "/" : rest.substr(slash));
    }
  for (const std::string &url : seeds)
  {
    if (url.empty() || url.back() == '/' || followedRedirects_.count(url) || !stats_->webSeedConnected(url))
      continue;
    followedRedirects_.insert(url);
    for (const std::string &path : paths)
    {
      tsLog("Web seed redirected to %s, which now serves every file at %s", url.c_str(), path.c_str());
      handle_.add_url_seed(url + path);
    }
  }
}

void TsdProject::Download::onState(int s)
{
  if (seed_)
  {
    // Seeding what is installed: only the end of the check matters, and there is nothing to finish.
    if ((s != lt::torrent_status::finished && s != lt::torrent_status::seeding) || finishHandled_) return;
    finishHandled_ = true;
    project_.setStatus(TSD_STATUS_FINISHED, false);
    project_.setStatus(TSD_STATUS_SEEDING, false);
    return;
  }
  // A torrent whose every file is wanted goes from downloading straight to seeding: both end the
  // transfer.
  if (s == lt::torrent_status::finished || (s == lt::torrent_status::seeding && !finishHandled_))
  {
    if (finishHandled_) return;
    finishHandled_ = true;
    tsLog("Download complete, doing final steps");
    complete_ = true;
    downloadingSeen_ = false;
    project_.setStatus(TSD_STATUS_FINISHED, false);
    flushCache();
    return;
  }
  if (s == lt::torrent_status::downloading)
  {
    // The state read when the torrent resumed may already be past the transfer; the queued alert
    // that it went downloading on the way is stale then and must not take the status back.
    if (finishHandled_) return;
    downloadingSeen_ = true;
    announceFilesToDownload();
    const lt::torrent_status st = handle_.status(lt::torrent_handle::query_accurate_download_counters);
    bytesToDownload_ = st.total_wanted - st.total_wanted_done;
    downloadedAtStart_ = st.total_payload_download;
    if (!checkWritePermissions())
    {
      pauseTorrent(true);
      reportError(TSD_ERROR_ACCESS);
      stopEvent().set();
      return;
    }
  }
  if (s == lt::torrent_status::seeding && complete_) return;
  project_.setStatus(toProjectStatus(s), false);
}

void TsdProject::Download::flushCache()
{
  tsLog("Flushing cache...");
  if (handle_.is_valid())
    handle_.flush_cache();
  else
    tsLog("Torrent handle invalid, nothing to flush");
}

void TsdProject::Download::pause()
{
  pauseRequest_.set();
}

void TsdProject::Download::resume()
{
  pauseRequest_.reset();
  const lt::torrent_handle h = handle();
  if (h.is_valid()) h.resume();
}

bool TsdProject::Download::isPaused()
{
  const lt::torrent_handle h = handle();
  return h.is_valid() && (h.flags() & lt::torrent_flags::paused);
}

void TsdProject::Download::addForcedPeer(const TsdEndpointSet &peers)
{
  // Before the torrent is added, addTorrent connects the whole set. A peer named while the torrent
  // checks its resume data or its files (a probe that answers late) is kept in the torrent's peer
  // list and connected once the transfer starts; dropping it would leave a download whose only
  // source is that peer waiting for ever. A finished torrent needs no source.
  const lt::torrent_handle h = handle();
  if (!h.is_valid()) return;
  const lt::torrent_status::state_t state = h.status({}).state;
  if (state == lt::torrent_status::finished || state == lt::torrent_status::seeding) return;
  for (const TsdEndpoint &peer : peers)
  {
    tsLog("Forced peer %s:%d", peer.address().to_string().c_str(), int(peer.port()));
    h.connect_peer(peer);
  }
}

bool TsdProject::Download::copyDownloadStatus(TsdDownloadStatus &out)
{
  if (const lt::torrent_handle h = handle(); h.is_valid())
  {
    const lt::torrent_status st = h.status();
    if (st.state == lt::torrent_status::downloading || st.state == lt::torrent_status::finished ||
        st.state == lt::torrent_status::seeding)
      updateStatus(st);
  }
  std::lock_guard<std::mutex> lock(statusLock_);
  out = status_;
  return true;
}

void TsdProject::Download::updateStatus(const lt::torrent_status &st)
{
  TsdDownloadStatus s{};
  std::vector<lt::peer_info> peers;
  handle().get_peer_info(peers);
  s.downloaded = st.total_payload_download - downloadedAtStart_;
  s.uploaded = st.total_payload_upload;
  s.progress =
      st.state == lt::torrent_status::downloading
          ? (bytesToDownload_ > 0 ? std::min(1.0f, float(s.downloaded) / float(bytesToDownload_)) : 0.0f)
          : st.progress;
  s.paused = (st.flags & lt::torrent_flags::paused) ? 1 : 0;
  s.torrentSize = torrentInfo_ ? torrentInfo_->total_size() : 0;
  s.totalWanted = st.total_wanted;
  s.remaining = st.total_wanted - st.total_wanted_done;
  s.peers = st.num_peers;
  for (const lt::peer_info &p : peers)
  {
    if (p.connection_type == lt::peer_info::web_seed || p.connection_type == lt::peer_info::http_seed)
    {
      ++s.httpSeeds;
      s.httpRate += p.payload_down_speed;
    }
    else
    {
      ++s.bittorrentPeers;
      s.p2pRate += p.payload_down_speed;
    }
    s.uploadRate += p.payload_up_speed;
  }
  const int64_t rate = int64_t(s.p2pRate) + s.httpRate;
  s.secondsLeft = rate > 0 ? int32_t(s.remaining / rate) : -1;
  s.activeTime = int32_t(st.active_duration.count());
  s.finishedTime = int32_t(st.finished_duration.count());
  s.seedingTime = int32_t(st.seeding_duration.count());
  s.sourcelessSeconds = sourcelessSeconds_;
  s.seedRetrySeconds = -1;
  if (const std::shared_ptr<PeerBalancer> b = balancer())
  {
    const PeerBalancer::Retries retries = b->retries();
    s.seedFailures = retries.failures;
    const int64_t now = project_.loader().seeds().nowMs();
    for (const auto &[url, at] : retries.nextTries)
    {
      const int32_t in = int32_t(std::max<int64_t>(at - now, 0) / 1000);
      if (s.seedRetrySeconds < 0 || in < s.seedRetrySeconds) s.seedRetrySeconds = in;
    }
  }
  std::lock_guard<std::mutex> lock(statusLock_);
  status_ = s;
}

void TsdProject::Download::reportError(int code)
{
  project_.setError(code);
  if (stats_) Stats::sendError(code);
}

bool TsdProject::Download::stopProgramsOrReport()
{
  std::string refusal;
  if (stopRunningExecutables(&refusal)) return true;
  if (refusal.empty())
    reportError(TSD_ERROR_RUNNING);
  else
  {
    project_.setErrorDetail(refusal);
    reportError(TSD_ERROR_UNKNOWN);
  }
  return false;
}

void TsdProject::Download::removeResumeFile(bool log)
{
  const std::string path = resumePath();
  if (!tsPathExists(path)) return;
  if (!tsDeleteFile(path))
    tsLog("Couldn't remove file %s", path.c_str());
  else if (log)
    tsLog("Obsolete resume info has been removed");
}

bool TsdProject::Download::waitEvent(TsEvent &event, int limitMs)
{
  const int64_t start = nowMs();
  for (;;)
  {
    if (limitMs >= 0 && nowMs() - start > limitMs) return false;
    drainAlerts();
    if (event.isSet()) return true;
    if (alerts_) alerts_->readyEvent().wait(kAlertPeriodMs);
  }
}

void TsdProject::Download::pauseTorrent(bool wait)
{
  tsLog("Pausing torrent...");
  if (!handle_.is_valid())
  {
    tsLog("Torrent handle invalid, nothing to pause");
    pauseDone_.set();
    return;
  }
  const lt::torrent_status st = handle_.status({});
  if (st.flags & lt::torrent_flags::paused)
  {
    tsLog("Torrent is already paused");
    pauseDone_.set();
    return;
  }
  if (st.state != lt::torrent_status::downloading)
  {
    tsLog("Torrent isn't downloading, nothing to pause");
    pauseDone_.set();
    return;
  }
  pauseDone_.reset();
  handle_.pause();
  if (!wait) return;
  const int64_t start = nowMs();
  if (!waitEvent(pauseDone_, stopEvent().isSet() ? 1200 : -1))
  {
    tsLog("Torrent haven't become paused for reasonable time");
    pauseDone_.set();
  }
  logWaited("pause", start);
}

void TsdProject::Download::saveResumeData(bool wait)
{
  tsLog("Saving resume data...");
  if (!handle_.is_valid())
  {
    tsLog("Torrent handle invalid, nothing to resume");
    resumeSaved_.set();
    return;
  }
  resumeSaved_.reset();
  // Written when the session has flushed what it holds, so the data never declares a piece that is
  // not on disk.
  handle_.save_resume_data(lt::torrent_handle::flush_disk_cache | lt::torrent_handle::save_info_dict);
  if (!wait) return;
  const int64_t start = nowMs();
  if (!waitEvent(resumeSaved_, stopEvent().isSet() ? 600 : -1))
  {
    tsLog("Torrent haven't generated resume info for reasonable time");
    resumeSaved_.set();
  }
  logWaited("resume", start);
}

void TsdProject::Download::removeTorrent()
{
  if (!handle_.is_valid()) return;
  pauseTorrent(true);
  if (fileErrorSeen_)
  {
    // After a storage error the session may count pieces as had whose writes were dropped with the
    // failing file; resume data saved now would declare them present and every later start would
    // fail on the missing bytes. Without it the next start checks the files on disk.
    tsLog("Resume info isn't saved after a file system error");
    removeResumeFile(true);
  }
  else if (handle_.status({}).state == lt::torrent_status::downloading || downloadingSeen_)
    saveResumeData(true);
  tsLog("Removing torrent from session...");
  project_.loader().getSession()->remove_torrent(handle_);
  tsLog("Waiting for complete torrent stop...");
  const int64_t start = nowMs();
  if (waitEvent(removed_, stopEvent().isSet() ? 600 : -1))
    tsLog("Torrent removed");
  else
  {
    tsLog("Torrent haven't removed for reasonable time");
    removed_.set();
  }
  logWaited("torrent stop", start);
  setHandle(lt::torrent_handle());
  // The seeds this torrent used are free for other downloads again.
  for (const std::string &url : takenSeeds_) project_.loader().seeds().releaseSeed(url);
  takenSeeds_.clear();
  if (project_.loader().alerts()) project_.loader().alerts()->unsubscribe(alerts_);
}

void TsdProject::Download::onStopped()
{
  removeTorrent();
  Action::onStopped();
}
