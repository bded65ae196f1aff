// Settings of the downloader's BitTorrent session, built from the downloader's configuration.
//
// tsdSessionSettings gives the whole pack a new session starts with; the other functions give the
// parts that the downloader changes on a running session. They only compute values, so the tests
// check them without a session:
//
//   TsdSessionConfig config;
//   config.dht = false;
//   lt::session session(lt::session_params(tsdSessionSettings(config), {}));
//   session.apply_settings(tsdSilentModeSettings(config));
#pragma once

#include <libtorrent/settings_pack.hpp>

#include <cstdint>
#include <string>

// The downloader's settings that reach the session, with their defaults.
struct TsdSessionConfig
{
  uint16_t listenPortFirst = 27032;
  uint16_t listenPortLast = 27042;
  bool dht = true;
  bool lsd = true;
  bool peerExchange = true;
  bool trackerExchange = false; // not available in this BitTorrent library
  bool metadataExchange = true;
  bool utp = true;
  bool forceIncomingEncryption = false;
  bool forceOutgoingEncryption = false;
  int encryptionLevel = 3; // 1 plaintext, 2 RC4, 3 both
  bool preferRc4 = false;
  uint32_t downloadLimit = 0; // bytes per second, 0: none
  uint32_t uploadLimit = 0;
  bool silent = false;
  uint32_t silentDownloadLimit = 0; // 0: the normal download limit applies
  uint32_t silentConnectionsLimit = 50;
  // UPnP and NAT-PMP port mapping (a deployment switch; tests and closed networks turn it off).
  bool portMapping = true;
  // DHT bootstrap router as "host:port", added while DHT is on; empty: none.
  std::string dhtRouter;
};

// Connections allowed outside silent mode.
inline constexpr int kTsdConnectionsLimit = 50;

// "tsload/3.3.1": the HTTP user agent of tracker and web-seed requests.
std::string tsdUserAgent();

// "-ts3310-": the peer-id prefix (client code "ts", version 3.3.1.0).
std::string tsdPeerFingerprint();

// A rate limit as the session stores it (limits above its range are kept at its largest value).
int tsdRateSetting(uint32_t bytesPerSecond);

// The download limit in force: in silent mode the silent limit, unless that is 0; else the normal
// limit.
uint32_t tsdEffectiveDownloadLimit(const TsdSessionConfig &config);

// The number of cores this process may run on: the CPUs of its affinity mask (taskset, cgroups'
// cpusets), at least 1. The hashing threads are sized by it: a thread per core the machine has would
// leave threads waiting for cores they may not use.
int tsdUsableCores();

// Every setting a new session starts with (libtorrent's defaults for the rest).
lt::settings_pack tsdSessionSettings(const TsdSessionConfig &config);

// Download limit, connection limit and uTP for the current silent mode.
lt::settings_pack tsdSilentModeSettings(const TsdSessionConfig &config);

// DHT switch and bootstrap router.
lt::settings_pack tsdDhtSettings(const TsdSessionConfig &config);

// Both encryption policies, the allowed level and the RC4 preference.
lt::settings_pack tsdEncryptionSettings(const TsdSessionConfig &config);
