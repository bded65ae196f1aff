// TsdAlertDispatcher: the one reader of the BitTorrent session's alerts, and the per-torrent queues it
// fills.
//
// The session keeps a popped alert valid only until the next pop by any thread, so several project
// threads popping on their own would destroy each other's alerts. Instead one thread ("Alert
// dispatcher") pops them all, logs each as "LT: %s", caches the session's payload counters, and copies
// every alert about a torrent into the queue of the project that subscribed to that torrent. Each
// project reads its own queue on its own thread, at its own pace:
//
//   std::shared_ptr<TsdAlertQueue> alerts = dispatcher.subscribe(torrentInfo->info_hashes());
//   ... add the torrent ...
//   TsdAlert a;
//   while (alerts->pop(a))
//     if (a.is<lt::state_changed_alert>()) onState(a.state, a.prevState);
//   ...
//   dispatcher.unsubscribe(alerts);
//
// Alerts about a torrent nobody subscribed to (or about one already destroyed) are only logged.
#pragma once

#include "tessor2/base/tsEvent.h"
#include "tessor2/base/tsThread.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/info_hash.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <libtorrent/units.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace libtorrent
{
class session;
}

// A copy of one torrent alert, holding what the download actions read of it.
struct TsdAlert
{
  int type = 0; // the alert class's alert_type
  lt::alert_category_t category;
  std::string message; // the alert's own text
  lt::torrent_handle handle;
  lt::info_hash_t infoHashes;

  // state_changed_alert
  lt::torrent_status::state_t state{};
  lt::torrent_status::state_t prevState{};
  // file_completed_alert
  lt::file_index_t file{};
  // file_error_alert, fastresume_rejected_alert, save_resume_data_failed_alert, tracker_error_alert
  lt::error_code error;
  lt::operation_t operation{};
  std::string path; // file_error_alert: the file; fastresume_rejected_alert: the file it names
  // tracker_reply_alert, tracker_warning_alert, tracker_error_alert, ...
  std::string trackerUrl;
  // url_seed_alert: the web seed that failed and why (its error, else the message it came with)
  std::string seedUrl;
  std::string seedError;
  // save_resume_data_alert: the torrent's resume data, taken over from the alert
  std::shared_ptr<lt::add_torrent_params> resumeData;

  template <class Alert> bool is() const { return type == Alert::alert_type; }
};

// The alerts of one torrent, oldest first. Filled by the dispatcher, read by the subscriber.
class TsdAlertQueue
{
public:
  // Alerts beyond this many unread ones are dropped (as the session's own queue does).
  static constexpr size_t kMaxAlerts = 10000;

  // Takes the oldest alert; false when the queue is empty.
  bool pop(TsdAlert &out);

  // Set while the queue holds alerts, for waiting on it.
  TsEvent &readyEvent() { return ready_; }

  // Alerts dropped because the queue was full.
  uint64_t dropped() const;

  // Appends an alert (the dispatcher). False when the queue is full and the alert was dropped.
  bool push(TsdAlert &&alert);

private:
  mutable std::mutex mutex_;
  std::deque<TsdAlert> alerts_;
  uint64_t dropped_ = 0;
  TsEvent ready_;
};

class TsdAlertDispatcher final : private TsBetterThread
{
public:
  // Does not start reading; start() does.
  explicit TsdAlertDispatcher(lt::session &session);
  // Stops reading and waits for the thread.
  ~TsdAlertDispatcher() override;

  // Starts the thread. False when it cannot be started.
  bool start();
  // Asks the thread to end and waits for it (logging once a second while it waits). Alerts not read
  // by then are lost. Must be called before the session is destroyed.
  void stop();

  // A new queue for the torrent's alerts; null when another queue already receives them (the session
  // cannot hold the same torrent twice).
  std::shared_ptr<TsdAlertQueue> subscribe(const lt::info_hash_t &torrent);
  // Ends the queue's subscription; later alerts of its torrent are only logged.
  void unsubscribe(const std::shared_ptr<TsdAlertQueue> &queue);

  // The session's payload totals: asks the session for fresh counters and waits up to waitMs for them;
  // the last ones received otherwise (0 before the first). False when none ever arrived.
  bool payloadTotals(int64_t &downloaded, int64_t &uploaded, int waitMs);

protected:
  void run() override;

private:
  void dispatch(lt::alert *alert);
  void storeStats(const lt::alert *alert);

  lt::session &session_;
  const int recvIndex_; // session-stats counter indexes
  const int sentIndex_;

  std::mutex routesMutex_;
  std::map<lt::info_hash_t, std::shared_ptr<TsdAlertQueue>> routes_;

  std::mutex statsMutex_;
  std::condition_variable statsArrived_;
  uint64_t statsGeneration_ = 0;
  int64_t downloaded_ = 0;
  int64_t uploaded_ = 0;
};
