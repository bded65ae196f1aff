/*
 * Pulls alerts out of a libtorrent session on one thread and hands each torrent's alerts to
 * whoever subscribed to that torrent. An alert is logged unless it reports mere progress, matched
 * by info hash to a route, and copied into that route's bounded queue, which the subscriber
 * empties at its own pace. Alerts for a torrent without a route go no further than the log. The
 * same loop requests the session counters about once a second; their answer comes back as an alert
 * too, so a caller waiting for fresh totals depends on the thread running. Routes and counters
 * each have their own mutex.
 */
#include "tessor2/downloader/TsdAlertDispatcher.h"

#include "tessor2/base/tsLog.h"
#include "tessor2/downloader/internal/tsdStopThread.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_stats.hpp>

#include <chrono>
#include <vector>

namespace
{
constexpr auto kWaitForAlert = std::chrono::milliseconds(100); // how soon a stop is noticed
constexpr auto kStatsPeriod = std::chrono::seconds(1);

// Progress alerts are frequent and say nothing the actions do not log themselves. 0x80 is the old
// catch-all progress bit that libtorrent still sets on them.
bool isProgressOnly(lt::alert_category_t category)
{
  const auto progress = lt::alert_category::file_progress | lt::alert_category::piece_progress |
                        lt::alert_category::block_progress;
  // A category of piece_progress plus 0x80 leaves 0 here and counts as progress only; with a
  // status bit added, that bit remains and the alert is logged. An alert without any category also
  // leaves 0, so the second test below keeps it in the log.
  const uint32_t rest = static_cast<uint32_t>(category & ~progress) & ~0x80u;
  return rest == 0 && category != lt::alert_category_t{};
}

// The torrent an alert is about: the one its handle names, or, for a removed torrent whose handle
// has expired, the hashes the alert carries.
lt::info_hash_t torrentOf(const lt::torrent_alert &alert)
{
  if (const auto *removed = lt::alert_cast<lt::torrent_removed_alert>(&alert)) return removed->info_hashes;
  return alert.handle.info_hashes();
}

// libtorrent frees an alert at the next pop_alerts, while the subscriber may read much later, so
// whatever it may need, the message text included, is taken out now.
TsdAlert copyAlert(lt::torrent_alert &alert, const lt::info_hash_t &torrent)
{
  TsdAlert out;
  out.type = alert.type();
  out.category = alert.category();
  out.message = alert.message();
  out.handle = alert.handle;
  out.infoHashes = torrent;
  if (const auto *changed = lt::alert_cast<lt::state_changed_alert>(&alert))
  {
    out.state = changed->state;
    out.prevState = changed->prev_state;
  }
  else if (const auto *completed = lt::alert_cast<lt::file_completed_alert>(&alert))
    out.file = completed->index;
  else if (const auto *fileError = lt::alert_cast<lt::file_error_alert>(&alert))
  {
    out.error = fileError->error;
    out.operation = fileError->op;
    out.path = fileError->filename();
  }
  else if (const auto *rejected = lt::alert_cast<lt::fastresume_rejected_alert>(&alert))
  {
    out.error = rejected->error;
    out.operation = rejected->op;
    out.path = rejected->file_path();
  }
  else if (const auto *seed = lt::alert_cast<lt::url_seed_alert>(&alert))
  {
    out.seedUrl = seed->server_url();
    // A web seed can fail without an error code; then the text the server sent is used.
    out.seedError = seed->error ? seed->error.message() : std::string(seed->error_message());
  }
  else if (const auto *saveFailed = lt::alert_cast<lt::save_resume_data_failed_alert>(&alert))
    out.error = saveFailed->error;
  else if (auto *saved = lt::alert_cast<lt::save_resume_data_alert>(&alert))
    // The alert is ours until the next pop, and nobody else reads it: its data can be taken.
    out.resumeData = std::make_shared<lt::add_torrent_params>(std::move(saved->params));
  if (const auto *a = lt::alert_cast<lt::tracker_error_alert>(&alert))
  {
    out.error = a->error;
    out.operation = a->op;
  }
  // tracker_alert is a base class without an alert type of its own, so alert_cast cannot match it.
  if (const auto *a = dynamic_cast<const lt::tracker_alert *>(&alert)) out.trackerUrl = a->tracker_url();
  return out;
}
} // namespace

bool TsdAlertQueue::pop(TsdAlert &out)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (alerts_.empty()) return false;
  out = std::move(alerts_.front());
  alerts_.pop_front();
  // Reset under the same lock that push holds while setting it, so an alert arriving at this
  // moment cannot lose its wake-up.
  if (alerts_.empty()) ready_.reset();
  return true;
}

uint64_t TsdAlertQueue::dropped() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

bool TsdAlertQueue::push(TsdAlert &&alert)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // A full queue refuses the newcomer and keeps the older alerts in order.
  if (alerts_.size() >= kMaxAlerts)
  {
    ++dropped_;
    return false;
  }
  alerts_.push_back(std::move(alert));
  ready_.set();
  return true;
}

TsdAlertDispatcher::TsdAlertDispatcher(lt::session &session)
  : TsBetterThread("Alert dispatcher"), session_(session), recvIndex_(lt::find_metric_idx("net.recv_payload_bytes")),
    sentIndex_(lt::find_metric_idx("net.sent_payload_bytes"))
{
}

TsdAlertDispatcher::~TsdAlertDispatcher()
{
  stop();
}

bool TsdAlertDispatcher::start()
{
  return TsBetterThread::start();
}

void TsdAlertDispatcher::stop()
{
  tsdStopThread(*this);
}

std::shared_ptr<TsdAlertQueue> TsdAlertDispatcher::subscribe(const lt::info_hash_t &torrent)
{
  // Expired handles answer an empty hash; such alerts must not reach anyone.
  if (!torrent.has_v1() && !torrent.has_v2()) return nullptr;
  std::lock_guard<std::mutex> lock(routesMutex_);
  // One queue per torrent: a second subscriber gets null and the first route stays untouched.
  auto [it, added] = routes_.emplace(torrent, nullptr);
  if (!added) return nullptr;
  it->second = std::make_shared<TsdAlertQueue>();
  return it->second;
}

void TsdAlertDispatcher::unsubscribe(const std::shared_ptr<TsdAlertQueue> &queue)
{
  // Dispatch may already hold its own reference to the queue, so one more alert can land in it
  // after this returns.
  std::lock_guard<std::mutex> lock(routesMutex_);
  for (auto it = routes_.begin(); it != routes_.end(); ++it)
    if (it->second == queue)
    {
      routes_.erase(it);
      return;
    }
}

bool TsdAlertDispatcher::payloadTotals(int64_t &downloaded, int64_t &uploaded, int waitMs)
{
  std::unique_lock<std::mutex> lock(statsMutex_);
  // Noted before the request, so an answer that arrives before the wait begins still counts. With
  // generation 7 noted, the next counters make it 8 and end the wait. On a timeout the last known
  // totals are returned with true; the result is false only while no counters have ever arrived.
  const uint64_t generation = statsGeneration_;
  lock.unlock();
  session_.post_session_stats();
  lock.lock();
  statsArrived_.wait_for(lock, std::chrono::milliseconds(waitMs),
                         [&] { return statsGeneration_ != generation; });
  downloaded = downloaded_;
  uploaded = uploaded_;
  return statsGeneration_ != 0;
}

void TsdAlertDispatcher::run()
{
  std::vector<lt::alert *> alerts;
  auto nextStats = std::chrono::steady_clock::now();
  while (!stopEvent().isSet())
  {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextStats)
    {
      session_.post_session_stats();
      nextStats = now + kStatsPeriod;
    }
    // Null after 100 ms without alerts, which brings the loop back to the stop check.
    if (!session_.wait_for_alert(kWaitForAlert)) continue;
    session_.pop_alerts(&alerts);
    for (lt::alert *alert : alerts) dispatch(alert);
  }
}

void TsdAlertDispatcher::dispatch(lt::alert *alert)
{
  // The counters the dispatcher asks for itself are not news for the log.
  if (alert->type() == lt::session_stats_alert::alert_type)
  {
    storeStats(alert);
    return;
  }
  if (alert->type() == lt::session_stats_header_alert::alert_type) return;
  // Only the log skips progress alerts; subscribers still receive them.
  if (!isProgressOnly(alert->category())) tsLog("LT: %s", alert->message().c_str());
  auto *torrentAlert = dynamic_cast<lt::torrent_alert *>(alert);
  if (!torrentAlert) return;
  const lt::info_hash_t torrent = torrentOf(*torrentAlert);
  std::shared_ptr<TsdAlertQueue> queue;
  {
    // Held for the lookup alone: copying the alert then does not block subscribers, and the shared
    // pointer keeps the queue alive.
    std::lock_guard<std::mutex> lock(routesMutex_);
    auto it = routes_.find(torrent);
    if (it != routes_.end()) queue = it->second;
  }
  // A subscriber that stopped reading loses alerts rather than the process its memory; said once.
  if (queue && !queue->push(copyAlert(*torrentAlert, torrent)) && queue->dropped() == 1)
    tsLog("Alerts of %s are dropped: its queue is full", torrentAlert->torrent_name());
}

void TsdAlertDispatcher::storeStats(const lt::alert *alert)
{
  const auto *stats = lt::alert_cast<lt::session_stats_alert>(alert);
  const lt::span<const int64_t> counters = stats->counters();
  std::lock_guard<std::mutex> lock(statsMutex_);
  // find_metric_idx answers -1 for an unknown metric name; the total then keeps its previous
  // value.
  if (recvIndex_ >= 0 && recvIndex_ < counters.size()) downloaded_ = counters[recvIndex_];
  if (sentIndex_ >= 0 && sentIndex_ < counters.size()) uploaded_ = counters[sentIndex_];
  ++statsGeneration_;
  statsArrived_.notify_all();
}
