/*
 * Turns a torrent's piece bitmap, priorities, peers and partly downloaded pieces into short texts
 * explaining a stall. The bitmap from tsdMissingPieces feeds both text functions, so it is
 * computed first; no state is kept between calls. An empty text means there is nothing to report.
 */
#include "tessor2/downloader/tsdStallSources.h"

#include <algorithm>

TsdPieceBits tsdMissingPieces(const TsdPieceBits &have,
                              const std::vector<lt::download_priority_t> &priorities)
{
  // The shorter input sets the length, so neither is indexed past its end; an empty bitmap gives
  // an empty result, which later reads as nothing missing.
  const int count = std::min(have.size(), int(priorities.size()));
  TsdPieceBits missing(count, false);
  for (int i = 0; i < count; ++i)
  {
    const lt::piece_index_t piece(i);
    if (!have[piece] && priorities[size_t(i)] > lt::dont_download) missing.set_bit(piece);
  }
  return missing;
}

std::string tsdStallSource(const lt::peer_info &peer, const TsdPieceBits &missing)
{
  if (peer.flags & (lt::peer_info::connecting | lt::peer_info::handshake)) return {};
  const std::string address = peer.ip.address().to_string() + ":" + std::to_string(peer.ip.port());
  if (peer.connection_type == lt::peer_info::web_seed || peer.connection_type == lt::peer_info::http_seed)
    return "web seed " + address;
  bool hasMissing = false;
  // Stops at the first shared piece. A peer whose bitmap is empty counts as having none.
  for (int i = 0; !hasMissing && i < std::min(missing.size(), peer.pieces.size()); ++i)
    hasMissing = missing[lt::piece_index_t(i)] && peer.pieces[lt::piece_index_t(i)];
  std::string why;
  if (!hasMissing)
    why = "the peer has none of the missing pieces";
  else if (peer.flags & lt::peer_info::remote_choked)
    why = "choked by the peer";
  else
    why = "requests outstanding: " + std::to_string(peer.download_queue_length);
  return "peer " + address + " (" + why + ")";
}

std::string tsdMissingPiecesText(const TsdPieceBits &missing,
                                 const std::vector<lt::partial_piece_info> &queue)
{
  const int count = missing.count();
  if (count == 0) return {};
  std::string out = std::to_string(count) + (count == 1 ? " piece" : " pieces") + " missing";
  // A piece whose every block is written or being written waits for its hash check.
  int received = 0;
  for (const lt::partial_piece_info &p : queue)
  {
    const int index = int(p.piece_index);
    // The bounds test must precede the bitmap lookup. With 16 blocks, 14 finished and 2 writing
    // count as received; 15 finished and 1 only requested do not.
    if (index >= 0 && index < missing.size() && missing[p.piece_index] && p.blocks_in_piece > 0 &&
        p.finished + p.writing >= p.blocks_in_piece)
      ++received;
  }
  if (received > 0)
    out += " (" + std::to_string(received) + " received whole, waiting for " +
           (received == 1 ? "its" : "their") + " hash check)";
  return out;
}
