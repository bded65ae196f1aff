// TsdPeersInfo: the peer list a running download hands to its client (ITessor2DownloaderPeers), one
// TsdPeerRecord per connected peer, in the order the session lists them. The client owns the list
// and releases it.
//
//   std::vector<lt::peer_info> peers;
//   handle.get_peer_info(peers);
//   ITessor2DownloaderPeers *list = new TsdPeersInfo(peers);
#pragma once

#include "tessor2/downloader/ITessor2DownloaderProject.h"

#include <libtorrent/peer_info.hpp>

#include <vector>

class TsdPeersInfo final : public ITessor2DownloaderPeers
{
public:
  explicit TsdPeersInfo(const std::vector<lt::peer_info> &peers);

  int getCount() override;
  const TsdPeerRecord *getPeer(int index) override;
  void release() override;

  // One peer as its record: zero-filled, texts cut to fit with their terminating zero.
  static TsdPeerRecord makeRecord(const lt::peer_info &peer);

private:
  ~TsdPeersInfo() = default;

  std::vector<TsdPeerRecord> records_;
};
