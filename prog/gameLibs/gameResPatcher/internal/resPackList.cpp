/*
 * Turns a resource list into loaded pack records. The list is parsed first, then the folder is
 * brought to a form ending in a slash, and each named pack is checked, opened and parsed in turn.
 * A pack that fails at any of these steps is left out without stopping the loop, so a true result
 * does not mean that every named pack was loaded. Only an unreadable list or a cancel ends the
 * call with false.
 */
#include "gameLibs/gameResPatcher/internal/resPackList.h"
#include "gameLibs/gameResPatcher/internal/resPath.h"
#include "gameLibs/gameResPatcher/gameResPatcher.h"

#include "engine2/ioSys/blkConfinedIncludes.h"
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/fileIoLoad.h"
#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "engine2/osApiWrappers/simplifyPath.h"

#include <string.h>
#include <string>

namespace
{
// Opens one pack and loads it; true when it loaded.
template <class Rec, class Load>
bool load_pack(const std::string &path, bool headers_only, Rec &rec, Load load)
{
  // The record is filled in place, so after a false result it may be partly filled and the caller
  // drops it.
  FullFileLoadCB cb(path.c_str());
  if (!cb.fileHandle)
  {
    logerr("failed to open %s", path.c_str());
    return false;
  }
  const int64_t length = df_length(cb.fileHandle);
  try
  {
    // An expected length of -1 tells the loader that the size is not to be matched, as a header
    // file is shorter than the pack it describes. The real length is passed in both cases.
    return length >= 0 && load(rec, cb, headers_only ? -1 : length, length);
  }
  catch (const IGenLoad::LoadException &e)
  {
    // A file shorter than its head or a failing read: this pack is left out, the others still load.
    logerr("failed to read %s: %s at %d", path.c_str(), e.excDesc, e.position);
    return false;
  }
}

// The full path of a pack, or "" (logged) when its name is refused.
std::string pack_path(const std::string &folder, const char *name, bool headers_only)
{
  if (!is_confined_rel_path(name))
  {
    logerr("refused pack name <%s>: not a relative path inside the resource folder", name ? name : "");
    return {};
  }
  // The folder already ends in a slash: "res/" and "a.grp" give "res/a.grp", or
  // "res/a.grpcache.bin" for headers.
  std::string path = folder + name + (headers_only ? "cache.bin" : "");
  if (path.size() > size_t(DF_MAX_PATH_LEN))
  {
    logerr("refused pack path %s: longer than %d characters", path.c_str(), DF_MAX_PATH_LEN);
    return {};
  }
  return path;
}
} // namespace

bool load_res_pack_list(const char *list_path, const char *folder, DynTab<GrpBinData> &grp,
                        DynTab<DxpBinData> &dxp, bool headers_only, IGameResPatchProgressBar *pbar,
                        bool allow_v1)
{
  DataBlock list;
  if (!list_path || !blk_load_confined(list, list_path))
  {
    logerr("cannot load res pack list: %s", list_path ? list_path : "");
    return false;
  }

  std::string dir;
  if (folder)
    dir = folder;
  else
  {
    // get_file_dir writes into this buffer, so it is made as long as the whole list path plus its
    // terminator.
    dir.resize(strlen(list_path) + 1);
    get_file_dir(dir.data(), list_path);
  }
  dir.resize(dir.size() + 1); // room for the slash
  simplify_path(dir.data());
  dir.resize(strlen(dir.c_str()));
  // An empty folder means the current one; without this, back() below would be called on an empty
  // string.
  if (dir.empty()) dir = "./";
  if (dir.back() != '/') dir += '/';

  // Names are compared by id. A negative id means the name occurs nowhere in the list, and the
  // loops then find no packs.
  const int packId = list.getNameId("pack");
  for (const char *kind : {"ddsxTexPacks", "gameResPacks"})
  {
    const int kindId = list.getNameId(kind);
    const DataBlock *b = kindId >= 0 ? list.getBlockByName(kindId) : nullptr;
    const bool textures = kind[0] == 'd';
    for (int i = 0; b && packId >= 0 && i < b->paramCount(); i++)
    {
      if (b->getParamNameId(i) != packId || b->getParamType(i) != DataBlock::TYPE_STRING) continue;
      // Packs appended before the cancel stay in grp and dxp.
      if (pbar && pbar->isCancelled()) return false;
      const std::string path = pack_path(dir, b->getStr(i), headers_only);
      if (path.empty()) continue;
      if (textures)
      {
        DxpBinData rec;
        if (load_pack(path, headers_only, rec,
                      [allow_v1](DxpBinData &r, IGenLoad &cb, int64_t expected, int64_t len)
                      { return load_dxp_bin_data(r, cb, expected, len, allow_v1); }))
          dxp.push_back(std::move(rec));
      }
      else
      {
        GrpBinData rec;
        if (load_pack(path, headers_only, rec, load_grp_bin_data)) grp.push_back(std::move(rec));
      }
    }
  }
  logdbg("loaded %d grp(s) and %d dxp(s) from %s", grp.size(), dxp.size(), list_path);
  return true;
}
