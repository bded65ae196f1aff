// TsdOrderedDiskIo: the session's disk I/O, reporting a piece's clear only after the piece's writes.
//
// When a piece fails its hash check, the session asks the disk to clear it and, once the clear is
// reported, puts the piece back among those to fetch. libtorrent's disk back-end runs its jobs on
// several threads and can report the clear before the write of the piece's last block: the thread
// that ran the write is preempted between ending the job and posting its report, while another
// thread runs the clear (on a loaded machine this happens every few hundred failed pieces). The late
// write report then marks the block of the reopened piece as on disk: the piece counts every block
// as written, is never hashed again and never fetched again, and the download stops for good a piece
// short, beside peers that have it. This layer holds the report of a clear back until every write of
// that piece issued before the clear has been reported, and passes everything else through.
//
//   lt::session_params params(settings, {});
//   params.disk_io_constructor = tsdSessionDiskIo();
#pragma once

#include <libtorrent/session_params.hpp>

// The ordering layer over libtorrent's default disk I/O, or over the one a test set.
lt::disk_io_constructor_type tsdSessionDiskIo();

// The ordering layer over the given disk I/O.
lt::disk_io_constructor_type tsdOrderedDiskIo(lt::disk_io_constructor_type inner);

// Tests only: the disk I/O that sessions made from now on put under the ordering layer (a disk
// whose reports come late, for one); an empty function restores libtorrent's default.
void tsdSetDiskIoUnderOrdering(lt::disk_io_constructor_type inner);
