// The peer list handed to clients: each record filled from the session's peer information, texts
// cut to fit their fixed fields, and no record beyond the list.
#include "tessor2/downloader/TsdPeersInfo.h"

#include <gtest/gtest.h>
#include <libtorrent/address.hpp>

#include <cstring>

namespace
{
// Value-initialised, so every field a test doesn't set is zero, and the checks for 0 below rest on
// that. The cast keeps the low 16 bits of the port.
lt::peer_info peer(const char *address, int port)
{
  lt::peer_info p{};
  p.ip = lt::tcp::endpoint(lt::make_address(address), uint16_t(port));
  return p;
}

TEST(TsdPeersInfoTest, recordsCarryThePeersFieldsAndFlags)
{
  lt::peer_info p = peer("127.0.0.2", 6881);
  p.payload_down_speed = 1000;
  p.payload_up_speed = 2000;
  // 2^33 needs more than 32 bits: a record field that narrow would read back 0.
  p.total_download = 1LL << 33;
  p.total_upload = 5;
  p.source = lt::peer_info::tracker | lt::peer_info::resume_data;
  p.flags =
      lt::peer_info::remote_choked | lt::peer_info::snubbed | lt::peer_info::seed | lt::peer_info::utp_socket;
  p.failcount = 3;
  p.client = "Client 1.0";
  p.send_quota = 7;
  p.download_rate_peak = 9;
  p.rtt = 11;
  const TsdPeerRecord r = TsdPeersInfo::makeRecord(p);
  EXPECT_STREQ(r.address, "127.0.0.2");
  EXPECT_EQ(r.port, 6881);
  EXPECT_EQ(r.downloadRate, 1000);
  EXPECT_EQ(r.uploadRate, 2000);
  EXPECT_EQ(r.downloaded, 1LL << 33);
  EXPECT_EQ(r.uploaded, 5);
  EXPECT_EQ(std::vector<int>({r.fromTracker, r.fromDht, r.fromPex, r.fromLsd, r.fromResumeData}),
            std::vector<int>({1, 0, 0, 0, 1}));
  // One vector per group makes a failure print all its flags together. choked stays 0 while
  // remoteChoked is 1, so the two directions can't be mixed up unnoticed.
  EXPECT_EQ(std::vector<int>({r.choked, r.remoteChoked, r.localConnection, r.queued, r.connecting,
                              r.handshake, r.onParole, r.snubbed, r.holepunched, r.seed}),
            std::vector<int>({0, 1, 0, 0, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(r.failCount, 3);
  EXPECT_STREQ(r.client, "Client 1.0");
  // Kind 1 follows from the utp_socket flag alone, as connection_type was left at zero; without
  // that flag the same peer gives 0.
  EXPECT_EQ(r.connectionKind, 1);
  EXPECT_EQ(r.sendQuota, 7);
  EXPECT_EQ(r.downloadRatePeak, 9);
  EXPECT_EQ(r.rtt, 11);
}

TEST(TsdPeersInfoTest, longTextsAreCutWithTheirTerminatingZero)
{
  // Eight groups of four digits and seven colons make 39 characters, of which 31 and the
  // terminating zero are kept.
  lt::peer_info p = peer("fd12:3456:789a:bcde:f012:3456:789a:bcde", 1);
  p.client = std::string(600, 'c');
  const TsdPeerRecord r = TsdPeersInfo::makeRecord(p);
  EXPECT_EQ(std::string(r.address), std::string("fd12:3456:789a:bcde:f012:3456:789a:bcde").substr(0, 31));
  EXPECT_EQ(std::string(r.client), std::string(511, 'c'));
}

TEST(TsdPeersInfoTest, connectionKindsAndTheListsBounds)
{
  std::vector<lt::peer_info> peers{peer("10.0.0.1", 1), peer("10.0.0.2", 2), peer("10.0.0.3", 3)};
  peers[1].connection_type = lt::peer_info::web_seed;
  peers[2].connection_type = lt::peer_info::http_seed;
  ITessor2DownloaderPeers *list = new TsdPeersInfo(peers);
  ASSERT_EQ(list->getCount(), 3);
  EXPECT_EQ(list->getPeer(0)->connectionKind, 0);
  EXPECT_EQ(list->getPeer(1)->connectionKind, 2);
  EXPECT_EQ(list->getPeer(2)->connectionKind, 3);
  EXPECT_STREQ(list->getPeer(2)->address, "10.0.0.3");
  // Indexes run from 0 to 2, so 3 is the first one past the end; both sides give null.
  EXPECT_EQ(list->getPeer(3), nullptr);
  EXPECT_EQ(list->getPeer(-1), nullptr);
  list->release();
}
} // namespace
