// The report of a download that gets no new data: when it comes and what it says.
#include "tessor2/downloader/TsdStallReport.h"
#include "tessor2/downloader/tsdStallSources.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// The events of one tick per second from `from` to `to` seconds with the verified bytes staying.
std::vector<int> reportSeconds(TsdStallReport &stall, int from, int to, int64_t verified)
{
  std::vector<int> at;
  for (int s = from; s <= to; ++s)
    if (stall.tick(int64_t(s) * 1000, verified) == TsdStallReport::Report) at.push_back(s);
  return at;
}

// A bitmap of count pieces with the given ones set.
TsdPieceBits pieceBits(int count, std::initializer_list<int> set)
{
  TsdPieceBits bits(count, false);
  for (int i : set) bits.set_bit(lt::piece_index_t(i));
  return bits;
}
} // namespace

TEST(StallReportTest, theFirstReportComesAfterTenSecondsThenOncePerInterval)
{
  TsdStallReport stall(60);
  EXPECT_EQ(stall.tick(0, 100), TsdStallReport::Nothing); // starts watching
  EXPECT_EQ(reportSeconds(stall, 1, 150, 100), (std::vector<int>{10, 70, 130}));
  // Data again: said once, and the watch starts over.
  EXPECT_EQ(stall.tick(151000, 200), TsdStallReport::Resumed);
  EXPECT_EQ(stall.idleSeconds(151000), 151);
  EXPECT_EQ(reportSeconds(stall, 152, 170, 200), (std::vector<int>{161}));

  // Data that keeps coming never makes a report; a pause starts watching afresh.
  TsdStallReport flowing(60);
  for (int s = 0; s <= 100; ++s) EXPECT_EQ(flowing.tick(int64_t(s) * 1000, s), TsdStallReport::Nothing) << s;
  flowing.reset();
  EXPECT_EQ(reportSeconds(flowing, 200, 215, 100), (std::vector<int>{210}));

  // A short interval (tests) also brings the first report sooner.
  TsdStallReport quick(2);
  EXPECT_EQ(reportSeconds(quick, 0, 7, 0), (std::vector<int>{2, 4, 6}));
}

// The time without any source counts from the first look that finds none, starts again from 0 with a
// source and when the transfer stops running; data that keeps coming does not touch it.
TEST(StallReportTest, theTimeWithoutASourceCountsFromTheFirstLookWithoutOne)
{
  TsdStallReport stall(60);
  EXPECT_EQ(stall.sourcelessSeconds(0), 0); // no look yet
  stall.sources(1000, true);
  EXPECT_EQ(stall.sourcelessSeconds(5000), 0);
  stall.sources(5000, false);
  stall.sources(9000, false);
  EXPECT_EQ(stall.sourcelessSeconds(9999), 4);
  stall.tick(10000, 1);
  stall.tick(11000, 2);
  EXPECT_EQ(stall.sourcelessSeconds(12000), 7);
  stall.sources(12000, true); // a peer connects, or a tracker answers
  EXPECT_EQ(stall.sourcelessSeconds(20000), 0);
  stall.sources(20000, false);
  EXPECT_EQ(stall.sourcelessSeconds(23000), 3);
  stall.reset(); // paused, checking or finished
  EXPECT_EQ(stall.sourcelessSeconds(30000), 0);
  stall.sources(30000, false);
  EXPECT_EQ(stall.sourcelessSeconds(32500), 2);
}

TEST(StallReportTest, theReportNamesTheConnectedSourcesAndWhatFailed)
{
  TsdStallReport stall(60);
  stall.tick(0, 0);
  EXPECT_EQ(stall.text(20000, {}), "No new data for 20 s; connected: nothing");
  stall.hashFailed();
  stall.hashFailed();
  stall.seedFailed("http://cdn.example/game/1/", "peer banned");
  stall.seedFailed("http://b.example/game/1/", "404 Not Found");
  stall.seedFailed("http://b.example/game/1/", "503 Service Unavailable");
  stall.seedFailed("file://", "unsupported URL protocol");
  EXPECT_EQ(
      stall.text(75000, {"peer 10.0.0.5:6881 (choked by the peer)", "web seed 10.0.0.9:80"},
                 "3 pieces missing"),
      "No new data for 75 s; connected: peer 10.0.0.5:6881 (choked by the peer), web seed 10.0.0.9:80; 3 "
      "pieces missing; 2 pieces failed their hash check; a web seed's redirect to file:// was refused: "
      "unsupported URL protocol; web seed http://b.example/game/1/ failed: 503 Service Unavailable (2 "
      "times); web seed http://cdn.example/game/1/ failed: peer banned");
  // A failed seed that waits for its next try says when that is.
  EXPECT_EQ(stall.text(80000, {}, {}, {{"http://b.example/game/1/", "14:05:12"}, {"http://gone/", "14:06:00"}}),
            "No new data for 80 s; connected: nothing; 2 pieces failed their hash check; a web seed's redirect to "
            "file:// was refused: unsupported URL protocol; web seed http://b.example/game/1/ failed: 503 Service "
            "Unavailable (2 times), next try at 14:05:12; web seed http://cdn.example/game/1/ failed: peer banned");
}

// Only a connection that is made names a source, and a peer comes with why nothing arrives from it.
TEST(StallReportTest, eachConnectedSourceSaysWhyNothingComesFromIt)
{
  // Pieces 1 and 3 of four are missing.
  const TsdPieceBits missing =
      tsdMissingPieces(pieceBits(4, {0, 2}), std::vector<lt::download_priority_t>(4, lt::default_priority));
  struct Case
  {
    const char *what;
    lt::peer_flags_t flags;
    lt::connection_type_t type;
    TsdPieceBits pieces;
    int requests;
    const char *named;
  };
  const Case cases[] = {
      {"still connecting", lt::peer_info::connecting, lt::peer_info::standard_bittorrent,
       pieceBits(4, {1, 3}), 0, ""},
      {"in its handshake", lt::peer_info::handshake, lt::peer_info::standard_bittorrent, pieceBits(4, {1, 3}),
       0, ""},
      {"a web seed", {}, lt::peer_info::web_seed, pieceBits(4, {0, 1, 2, 3}), 2, "web seed 10.0.0.5:6881"},
      {"no missing piece",
       {},
       lt::peer_info::standard_bittorrent,
       pieceBits(4, {0, 2}),
       0,
       "peer 10.0.0.5:6881 (the peer has none of the missing pieces)"},
      {"no bitmap yet",
       {},
       lt::peer_info::standard_bittorrent,
       TsdPieceBits(),
       0,
       "peer 10.0.0.5:6881 (the peer has none of the missing pieces)"},
      {"choking us, with a missing piece", lt::peer_info::remote_choked, lt::peer_info::standard_bittorrent,
       pieceBits(4, {3}), 0, "peer 10.0.0.5:6881 (choked by the peer)"},
      {"choking us, without one", lt::peer_info::remote_choked, lt::peer_info::standard_bittorrent,
       pieceBits(4, {0}), 0, "peer 10.0.0.5:6881 (the peer has none of the missing pieces)"},
      {"unchoked, requests unanswered", lt::peer_info::interesting, lt::peer_info::standard_bittorrent,
       pieceBits(4, {1}), 3, "peer 10.0.0.5:6881 (requests outstanding: 3)"},
      {"unchoked, nothing asked", lt::peer_info::interesting, lt::peer_info::standard_bittorrent,
       pieceBits(4, {0, 1, 2, 3}), 0, "peer 10.0.0.5:6881 (requests outstanding: 0)"},
  };
  for (const Case &c : cases)
  {
    lt::peer_info peer;
    peer.ip = lt::tcp::endpoint(lt::make_address("10.0.0.5"), 6881);
    peer.flags = c.flags;
    peer.connection_type = c.type;
    peer.pieces = c.pieces;
    peer.download_queue_length = c.requests;
    EXPECT_EQ(tsdStallSource(peer, missing), c.named) << c.what;
  }
}

// The missing pieces are the wanted ones not had; those whose every block has come wait for their
// hash check, which the report says.
TEST(StallReportTest, theMissingPiecesAreCountedWithThoseWaitingForTheirHashCheck)
{
  // Of six pieces, 0 and 5 are had and 4 is not wanted.
  std::vector<lt::download_priority_t> priorities(6, lt::default_priority);
  priorities[4] = lt::dont_download;
  const TsdPieceBits missing = tsdMissingPieces(pieceBits(6, {0, 5}), priorities);
  EXPECT_EQ(missing.count(), 3);
  EXPECT_EQ(tsdMissingPiecesText(missing, {}), "3 pieces missing");
  EXPECT_EQ(tsdMissingPiecesText(tsdMissingPieces(pieceBits(2, {0, 1}), priorities), {}), "");

  const auto partial = [](int piece, int blocks, int finished, int writing, int requested)
  {
    lt::partial_piece_info p{};
    p.piece_index = lt::piece_index_t(piece);
    p.blocks_in_piece = blocks;
    p.finished = finished;
    p.writing = writing;
    p.requested = requested;
    return p;
  };
  // Piece 1 has every block (one still being written), 2 waits for a block, 3 is whole: two wait for
  // their hash check. Piece 4 (not wanted) is no missing piece, whatever its state.
  EXPECT_EQ(tsdMissingPiecesText(missing, {partial(1, 4, 3, 1, 0), partial(2, 4, 3, 0, 1),
                                           partial(3, 1, 1, 0, 0), partial(4, 1, 1, 0, 0)}),
            "3 pieces missing (2 received whole, waiting for their hash check)");
  EXPECT_EQ(tsdMissingPiecesText(tsdMissingPieces(pieceBits(6, {0, 1, 2, 5}), priorities),
                                 {partial(3, 1, 1, 0, 0)}),
            "1 piece missing (1 received whole, waiting for its hash check)");
}
