// internal: loading every pack that a resource list names.
//
// The resource list is a BLK file: block "ddsxTexPacks" with one string parameter "pack" per texture
// pack, block "gameResPacks" with one per game resource pack. A "pack" value is the pack's path relative
// to the resource folder; parameters of another name or type are ignored, a missing block means no packs
// of that kind.
#pragma once

#include "gameLibs/gameResPatcher/internal/dxpBinData.h"
#include "gameLibs/gameResPatcher/internal/grpBinData.h"

#include "engine2/baseUtil/dynTab.h"

class IGameResPatchProgressBar;

// Loads the list at list_path (through the df layer, so a mounted image is seen first; includes confined
// to the list's folder) and appends every pack it names that loads to grp and dxp: texture packs first,
// then game resource packs, in list order. folder: the packs' folder (null: the list's folder).
// headers_only: open "<pack>cache.bin" (a new header, any size) instead of the pack file (whose length
// the pack must match). A pack name that is not a confined relative path, a path over the file layer's
// limit, a file that does not open or cannot be read is logged as an error and skipped; a pack that does
// not load is skipped. False when the list does not load ("cannot load res pack list: %s") or pbar
// says cancelled before an entry.
bool load_res_pack_list(const char *list_path, const char *folder, DynTab<GrpBinData> &grp,
                        DynTab<DxpBinData> &dxp, bool headers_only, IGameResPatchProgressBar *pbar,
                        bool allow_v1);
