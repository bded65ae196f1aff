/*
 * Flattens libtorrent's peer snapshot into fixed-size records, all made once in the constructor,
 * so later reads touch neither the session nor the source vector. The record vector does not
 * change after that, so a pointer from getPeer() stays valid until release() deletes the list.
 */
#include "tessor2/downloader/TsdPeersInfo.h"

#include <algorithm>
#include <cstring>

namespace
{
// The size comes from the array itself: a char[8] takes at most 7 bytes and the zero. The cut
// counts bytes, so it can split a multi-byte character.
template <size_t N> void copyText(char (&out)[N], const std::string &text)
{
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

uint8_t has(lt::peer_flags_t flags, lt::peer_flags_t flag)
{
  return (flags & flag) ? 1 : 0;
}

uint8_t from(lt::peer_source_flags_t source, lt::peer_source_flags_t flag)
{
  return (source & flag) ? 1 : 0;
}

// 0 is a plain peer, 1 a uTP peer, 2 a web seed, 3 an HTTP seed. The seed types are tested first,
// so the uTP flag decides only for the rest.
int32_t connectionKind(const lt::peer_info &peer)
{
  if (peer.connection_type == lt::peer_info::web_seed) return 2;
  if (peer.connection_type == lt::peer_info::http_seed) return 3;
  return (peer.flags & lt::peer_info::utp_socket) ? 1 : 0;
}
} // namespace

TsdPeersInfo::TsdPeersInfo(const std::vector<lt::peer_info> &peers)
{
  records_.reserve(peers.size());
  for (const lt::peer_info &peer : peers) records_.push_back(makeRecord(peer));
}

TsdPeerRecord TsdPeersInfo::makeRecord(const lt::peer_info &p)
{
  TsdPeerRecord r;
  // Clears padding and the unused tails of the texts too, so a record holds no stray memory.
  std::memset(&r, 0, sizeof(r));
  copyText(r.address, p.ip.address().to_string());
  r.port = p.ip.port();
  r.downloadRate = p.payload_down_speed;
  r.uploadRate = p.payload_up_speed;
  r.downloaded = p.total_download;
  r.uploaded = p.total_upload;
  r.fromTracker = from(p.source, lt::peer_info::tracker);
  r.fromDht = from(p.source, lt::peer_info::dht);
  r.fromPex = from(p.source, lt::peer_info::pex);
  r.fromLsd = from(p.source, lt::peer_info::lsd);
  r.fromResumeData = from(p.source, lt::peer_info::resume_data);
  r.choked = has(p.flags, lt::peer_info::choked);
  r.remoteChoked = has(p.flags, lt::peer_info::remote_choked);
  r.localConnection = has(p.flags, lt::peer_info::local_connection);
  r.queued = 0;
  r.connecting = has(p.flags, lt::peer_info::connecting);
  r.handshake = has(p.flags, lt::peer_info::handshake);
  r.onParole = has(p.flags, lt::peer_info::on_parole);
  r.snubbed = has(p.flags, lt::peer_info::snubbed);
  r.holepunched = has(p.flags, lt::peer_info::holepunched);
  r.seed = has(p.flags, lt::peer_info::seed);
  r.failCount = p.failcount;
  copyText(r.client, p.client);
  r.connectionKind = connectionKind(p);
  r.sendQuota = p.send_quota;
  r.downloadRatePeak = p.download_rate_peak;
  r.rtt = p.rtt;
  return r;
}

int TsdPeersInfo::getCount()
{
  return int(records_.size());
}

const TsdPeerRecord *TsdPeersInfo::getPeer(int index)
{
  // With 3 records, indexes 0 to 2 give a record, while -1 and 3 give null.
  return index >= 0 && size_t(index) < records_.size() ? &records_[size_t(index)] : nullptr;
}

void TsdPeersInfo::release()
{
  // Needs an object made with new; the private destructor keeps others from deleting it directly.
  delete this;
}
