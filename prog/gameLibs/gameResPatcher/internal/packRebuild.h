// internal: rebuilding the packs of one kind from their new headers and the installed packs.
//
// For each new header, in list order: a pack whose file already starts with the new header image is
// skipped as identical; any other pack is written anew into "<pack>.1" (at its full size, all zeros,
// then the header image, then every resource or texture found with usable content in the installed
// packs), synced to the disk and renamed over the pack. An installed pack leaves the sources once its
// file is rebuilt.
#pragma once

#include "gameLibs/gameResPatcher/internal/dxpBinData.h"
#include "gameLibs/gameResPatcher/internal/grpBinData.h"

#include "engine2/baseUtil/dynTab.h"

#include <stdint.h>

class IGameResPatchProgressBar;

// Byte counters of one kind of pack.
struct ResPatchCounters
{
  int64_t total = 0;     // total sizes of the new packs
  int64_t identical = 0; // total sizes of the packs skipped as identical
  int64_t reused = 0;    // header images and bytes copied into rebuilt packs
};

namespace respatch_internal
{
// Moves a finished temporary file over its target in one step (vnfs::rename_over: rename(2), which
// replaces the target, unless a folder, device, FIFO or socket stands there); 0 on success, -1 with
// errno set. internal, exposed for the unit tests, which make it fail.
extern int (*rename_into_place)(const char *from, const char *to);
} // namespace respatch_internal

// Rebuilds the packs of the given headers, taking data from `installed` (which loses every pack whose
// file is rebuilt). Progress goes to pbar (tenths of a percent of the sum of the headers' total sizes).
// With dry_run no file is created, written or renamed; only stale temporary files of identical packs
// are deleted. Returns false when pbar said cancelled (the temporary file being written is deleted).
bool rebuild_grp_packs(const DynTab<GrpBinData> &headers, DynTab<GrpBinData> &installed,
                       IGameResPatchProgressBar *pbar, bool dry_run, ResPatchCounters &counters);
bool rebuild_dxp_packs(const DynTab<DxpBinData> &headers, DynTab<DxpBinData> &installed,
                       IGameResPatchProgressBar *pbar, bool dry_run, ResPatchCounters &counters);
