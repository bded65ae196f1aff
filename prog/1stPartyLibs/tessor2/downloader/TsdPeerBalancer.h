// TsdProject::Download::PeerBalancer: the torrent plug-in that steers a download's HTTP seeds.
//
// Once a second while the torrent downloads it samples how much arrives from BitTorrent peers and how
// much from web seeds. Every minute it adds a regular seed from the downloader's seed list while the
// total stays below the desired speed (up to eight web seeds, the slowest dropped first at the cap) and
// drops the slowest seed once the speed is good. A download that stays at or below the minimal speed
// (at the one-time check, or for the low-speed time-out) switches to a high-band seed, which is renewed
// every five minutes while the speed stays low and dropped once it recovers.
//
// A web seed whose try fails (an error answer, a refused or timed-out connect) is taken off the
// torrent at the next tick and rests in the seed list (TsdHttpSeeds::seedFailed): another free seed
// takes its place at once, and it comes back once its rest is over, as a new seed of the torrent. The
// session keeps a failed seed's wait, and the files it answered an error for as files the seed does
// not have, for as long as the seed is on the torrent; a seed given back starts without either.
//
//   auto settings = TsdProject::Download::PeerBalancer::settingsFrom(loader, project, version);
//   auto balancer = std::make_shared<TsdProject::Download::PeerBalancer>(tsdMakeTorrentProbe(handle),
//                                                                          loader.seeds(), settings);
//   handle.add_extension([balancer](const lt::torrent_handle &, lt::client_data_t) { return balancer; });
//   TsdProject::Download::PeerBalancer::Retries r = balancer->retries();   // from any thread
//
// The session ticks it on its own thread; it touches only its own fields, its torrent (through the
// probe, on that thread) and the seed list, which has its own lock. retries() is read under a lock of
// its own.
#pragma once

#include "tessor2/downloader/TsdDownloadAction.h"
#include "tessor2/downloader/TsdSpeedWindow.h"
#include "tessor2/downloader/TsdTorrentProbe.h"

#include <libtorrent/extensions.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class TsdHttpSeeds;
class TsdLoader;

class TsdProject::Download::PeerBalancer final : public lt::torrent_plugin
{
public:
  struct Settings
  {
    uint32_t minimal = 0;      // bytes per second; 0: no minimal-speed rules
    uint32_t desired = 0;      // bytes per second; 0: no seed steering
    int lowSpeedTimeout = 300; // seconds at low speed before the high-band seed is used
    int speedCheckTime = 60;   // second of downloading of the one-time check (run only below 60)
    std::string project;       // asked of the seed list with the version
    std::string version;
  };

  // The web seeds of the torrent that failed and rest, as the last tick left them.
  struct Retries
  {
    int failures = 0; // tries of web seeds that failed since the torrent was added
    // Seed URL (as the torrent names it) -> the seed list's clock time (TsdHttpSeeds::nowMs) of its
    // next try; only seeds that wait for one.
    std::map<std::string, int64_t> nextTries;
  };

  // The downloader's thresholds (each lowered to its download limit when that is set and smaller),
  // low-speed time-out and speed check time (0 stands for 60), with the project's name and version.
  static Settings settingsFrom(TsdLoader &loader, const std::string &project, const std::string &version);

  // "0 B/sec", or the rate in the largest unit (GB, MB, KB) of which it is more than half, with one
  // decimal ("1.5MB/sec"), or in bytes ("300B/sec").
  static std::string formatSpeed(uint64_t bytesPerSecond);

  PeerBalancer(std::unique_ptr<TsdTorrentProbe> probe, TsdHttpSeeds &seeds, Settings settings);
  // Returns the seeds it took and still uses to the seed list.
  ~PeerBalancer() override;

  // Hands the connection to the probe; no per-peer plug-in.
  std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle &connection) override;
  // One tick of the session: the failed seeds are taken off and the rested ones given back, then
  // tsdPluginSecondsPerTick() seconds of the rules below.
  void tick() override;

  // Any thread.
  Retries retries() const;

private:
  // Takes the seeds whose tries failed off the torrent, and fills their places from the seed list.
  void retryFailedSeeds();
  // Gives the torrent seeds from the list in the places of those taken off, while the list has free
  // ones; the high-band seed's place too while high-band use is on.
  void fillPlaces();
  // One second of downloading.
  void second();
  // Samples the rates; the slowest regular seed, or empty.
  std::string sample();
  void speedCheck();
  void everyMinute(const std::string &slowest);
  void removeSlowestSeed(const std::string &url);
  void switchHighBandSeed();
  void dropHighBandSeed();

  std::unique_ptr<TsdTorrentProbe> probe_;
  TsdHttpSeeds &seeds_;
  Settings settings_;

  TsdSpeedWindow window_{60};                         // one (p2p, HTTP) sample per second of downloading
  std::map<std::string, TsdSpeedWindow> seedWindows_; // regular web seed -> its latest rate
  std::set<std::string> taken_;                       // seeds this balancer took from the list and still uses
  int seconds_ = 0;                                   // seconds of downloading
  int slowSeconds_ = 0;                               // seconds counted while below the minimal speed
  int highBandSeconds_ = 0;                           // seconds since the high-band seed was re-evaluated
  bool belowMinimal_ = false;                         // the last check found the speed below the minimal
  bool highBandOn_ = false;
  std::string highBandSeed_; // the high-band seed in use; empty when none
  int places_ = 0;             // regular seeds taken off for failing and not replaced yet
  bool highBandPlace_ = false; // the high-band seed was taken off for failing and not replaced yet

  mutable std::mutex retriesMutex_;
  Retries retries_; // guarded by retriesMutex_
};
