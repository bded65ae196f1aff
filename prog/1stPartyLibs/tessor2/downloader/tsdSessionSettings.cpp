#include "tessor2/downloader/tsdSessionSettings.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/fingerprint.hpp>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <thread>

namespace
{
// Client code and version of the peer id and the user agent.
constexpr char kClientCode[] = "ts";
constexpr int kVersion[4] = {3, 3, 1, 0};

void setSilentMode(lt::settings_pack &pack, const TsdSessionConfig &config)
{
  pack.set_int(lt::settings_pack::download_rate_limit, tsdRateSetting(tsdEffectiveDownloadLimit(config)));
  pack.set_int(lt::settings_pack::connections_limit,
               config.silent ? int(std::min<uint32_t>(config.silentConnectionsLimit, INT_MAX))
                             : kTsdConnectionsLimit);
  const bool utp = config.silent ? false : config.utp;
  pack.set_bool(lt::settings_pack::enable_incoming_utp, utp);
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, utp);
}

void setDht(lt::settings_pack &pack, const TsdSessionConfig &config)
{
  pack.set_bool(lt::settings_pack::enable_dht, config.dht);
  // Always written: libtorrent's own default router would otherwise be contacted.
  pack.set_str(lt::settings_pack::dht_bootstrap_nodes, config.dht ? config.dhtRouter : std::string());
}

void setEncryption(lt::settings_pack &pack, const TsdSessionConfig &config)
{
  pack.set_int(lt::settings_pack::out_enc_policy,
               config.forceOutgoingEncryption ? lt::settings_pack::pe_forced : lt::settings_pack::pe_enabled);
  pack.set_int(lt::settings_pack::in_enc_policy,
               config.forceIncomingEncryption ? lt::settings_pack::pe_forced : lt::settings_pack::pe_enabled);
  pack.set_int(lt::settings_pack::allowed_enc_level, config.encryptionLevel);
  pack.set_bool(lt::settings_pack::prefer_rc4, config.preferRc4);
}
} // namespace

std::string tsdUserAgent()
{
  // The last part prints only when it is not 0 ("%.d" of 0 is empty): "tsload/3.3.1".
  char text[64];
  std::snprintf(text, sizeof(text), "tsload/%d.%d.%d%.d", kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
  return text;
}

std::string tsdPeerFingerprint()
{
  return lt::generate_fingerprint(kClientCode, kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
}

int tsdRateSetting(uint32_t bytesPerSecond)
{
  // libtorrent keeps rates as int; a larger limit would read as negative, which means "none".
  return int(std::min<uint32_t>(bytesPerSecond, INT_MAX));
}

uint32_t tsdEffectiveDownloadLimit(const TsdSessionConfig &config)
{
  if (config.silent && config.silentDownloadLimit != 0) return config.silentDownloadLimit;
  return config.downloadLimit;
}

int tsdUsableCores()
{
  // The mask is sized for every CPU the kernel may know of, not the fixed 1024 of cpu_set_t.
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  const int cpus = int(std::max<long>(configured, 1024));
  cpu_set_t *mask = CPU_ALLOC(cpus);
  const size_t size = CPU_ALLOC_SIZE(cpus);
  int count = 0;
  if (mask && sched_getaffinity(getpid(), size, mask) == 0) count = CPU_COUNT_S(size, mask);
  if (mask) CPU_FREE(mask);
  if (count > 0) return count;
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

lt::settings_pack tsdSessionSettings(const TsdSessionConfig &config)
{
  using sp = lt::settings_pack;
  sp pack;
  pack.set_str(sp::user_agent, tsdUserAgent());
  pack.set_str(sp::peer_fingerprint, tsdPeerFingerprint());

  pack.set_int(sp::peer_timeout, 90);
  // The session's own wait before it connects again to a web seed that failed, dropped it as having
  // nothing the torrent wants, or was refused: the download takes a seed that failed off the torrent
  // and gives it back on its own schedule (TsdPeerBalancer), so this wait only holds the seeds it does
  // not take off, and a seed wanted again must not sit out five minutes.
  pack.set_int(sp::urlseed_wait_retry, 30);
  pack.set_int(sp::peer_connect_timeout, 10);
  pack.set_int(sp::connection_speed, 10);
  pack.set_int(sp::inactivity_timeout, 60);
  pack.set_int(sp::suggest_mode, sp::suggest_read_cache);
  pack.set_int(sp::handshake_timeout, 7);
  pack.set_int(sp::send_buffer_low_watermark, 2097152);
  pack.set_int(sp::send_buffer_watermark, 8388608);
  pack.set_int(sp::send_buffer_watermark_factor, 100);
  pack.set_int(sp::seed_choking_algorithm, sp::fastest_upload);
  pack.set_bool(sp::announce_to_all_trackers, true);
  pack.set_bool(sp::announce_to_all_tiers, true);
  pack.set_int(sp::max_suggest_pieces, 15);
  pack.set_int(sp::dht_announce_interval, 600);
  pack.set_bool(sp::strict_end_game_mode, false);
  pack.set_bool(sp::anonymous_mode, false);
  pack.set_int(sp::unchoke_slots_limit, 16);
  pack.set_int(sp::connections_slack, 15);
  pack.set_int(sp::mixed_mode_algorithm, sp::prefer_tcp);
  pack.set_int(sp::torrent_connect_boost, 16);
  pack.set_int(sp::alert_queue_size, 10000);
  pack.set_int(sp::max_http_recv_buffer_size, 8388608);
  pack.set_int(sp::upload_rate_limit, tsdRateSetting(config.uploadLimit));
  setSilentMode(pack, config);

  // Piece hashes of a full check are computed on their own threads, one per core the process may use
  // (the disk threads stay at libtorrent's default).
  pack.set_int(sp::hashing_threads, tsdUsableCores());
  // A full check keeps this many 16 KiB blocks in flight: libtorrent's default (4 MiB, four pieces
  // of 1 MiB) leaves the hashing threads waiting for the next piece to be handed out.
  pack.set_int(sp::checking_mem_usage, 2048);
  // Every file is read and written with pread()/pwrite() rather than through a memory mapping: a
  // mapped file costs a page fault per page touched, and faults do not scale across the hashing
  // threads (on virtual machines they cost several microseconds each), which held a full check of
  // files already in memory to a third of the rate of copying them out.
  pack.set_int(sp::mmap_file_size_cutoff, INT_MAX);

  setEncryption(pack, config);

  pack.set_int(sp::alert_mask, lt::alert_category::error | lt::alert_category::peer |
                                 lt::alert_category::storage | lt::alert_category::tracker |
                                 lt::alert_category::status | lt::alert_category::performance_warning |
                                 lt::alert_category::file_progress);

  // IPv4 on every interface, from the first port; libtorrent moves on to the next port while the bind
  // fails, up to the last one.
  pack.set_str(sp::listen_interfaces, "0.0.0.0:" + std::to_string(config.listenPortFirst));
  pack.set_int(sp::max_retry_port_bind,
               config.listenPortLast > config.listenPortFirst ? config.listenPortLast - config.listenPortFirst : 0);

  setDht(pack, config);
  pack.set_bool(sp::enable_lsd, config.lsd);
  pack.set_bool(sp::enable_upnp, config.portMapping);
  pack.set_bool(sp::enable_natpmp, config.portMapping);
  return pack;
}

lt::settings_pack tsdSilentModeSettings(const TsdSessionConfig &config)
{
  lt::settings_pack pack;
  setSilentMode(pack, config);
  return pack;
}

lt::settings_pack tsdDhtSettings(const TsdSessionConfig &config)
{
  lt::settings_pack pack;
  setDht(pack, config);
  return pack;
}

lt::settings_pack tsdEncryptionSettings(const TsdSessionConfig &config)
{
  lt::settings_pack pack;
  setEncryption(pack, config);
  return pack;
}
