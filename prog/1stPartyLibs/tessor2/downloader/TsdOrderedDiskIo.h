// TsdOrderedDiskIo: the session's disk I/O, reporting a piece's clear and hash only after the
// piece's writes.
//
// libtorrent's disk back-end runs its jobs on several threads (writes on some, hash checks on others)
// and can report a job on a piece before a write of that piece issued earlier: the thread that ran
// the write is preempted between ending the job and posting its report, while another thread runs
// the later job (on a loaded machine this happens every few hundred pieces).
// - A clear: when a piece fails its hash check, the session asks the disk to clear it and, once the
//   clear is reported, puts the piece back among those to fetch. The late write report then marks
//   the block of the reopened piece as on disk: the piece counts every block as written, is never
//   hashed again and never fetched again, and the download stops for good a piece short, beside
//   peers that have it.
// - A hash: a write that failed drops its block from the back-end's memory before its report, so the
//   hash reads the block from the disk, where the failed write left nothing. On a full disk, a write
//   of a block that spans two files fails in the first and never creates the second; the hash's
//   report (the second file not found) then reaches the session first, and the download ended with
//   that error instead of the full disk that caused it.
// This layer holds the report of a clear or a hash back until every write of that piece issued
// before it has been reported, and passes everything else through.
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
