// What the report of a download that gets no new data (TsdStallReport) says about the torrent's
// sources and its missing pieces, read from the session's view of the torrent.
//
//   const lt::torrent_status st = handle.status();                  // with its piece bitmap
//   const TsdPieceBits missing = tsdMissingPieces(st.pieces, handle.get_piece_priorities());
//   for (const lt::peer_info &p : peers)
//     if (std::string source = tsdStallSource(p, missing); !source.empty()) connected.push_back(source);
//   const std::string pieces = tsdMissingPiecesText(missing, handle.get_download_queue());
#pragma once

#include <libtorrent/bitfield.hpp>
#include <libtorrent/download_priority.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <string>
#include <vector>

using TsdPieceBits = lt::typed_bitfield<lt::piece_index_t>;

// The pieces the torrent wants (priority above 0) and does not have.
TsdPieceBits tsdMissingPieces(const TsdPieceBits &have,
                              const std::vector<lt::download_priority_t> &priorities);

// A source as the report names it: "web seed 10.0.0.9:80", or "peer 10.0.0.5:6881 (...)" with why
// nothing comes from the peer: "the peer has none of the missing pieces", "choked by the peer" or
// "requests outstanding: N" (the requests sent to it and not answered yet). Empty for a connection
// still being made (connecting, or in its handshake): it is no source yet.
std::string tsdStallSource(const lt::peer_info &peer, const TsdPieceBits &missing);

// "N pieces missing", with "(M received whole, waiting for their hash check)" when some of them
// have every block on its way to the disk; empty when nothing is missing.
std::string tsdMissingPiecesText(const TsdPieceBits &missing,
                                 const std::vector<lt::partial_piece_info> &queue);
