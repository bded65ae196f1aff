/*
 * Updates the installed resource packs to match a new header image, reusing the data already on
 * disk. The old and the new image are loaded and mounted one after the other, just long enough to
 * read the pack lists into records. The GRP packs and then the DxP packs are rebuilt from those
 * records, and the installed header image is replaced last. A run that stops early therefore keeps
 * the old image. The counters of both rebuilds give the percentage that is returned.
 */
#include "gameLibs/gameResPatcher/gameResPatcher.h"
#include "gameLibs/gameResPatcher/internal/oldVromfs.h"
#include "gameLibs/gameResPatcher/internal/packRebuild.h"
#include "gameLibs/gameResPatcher/internal/resPackList.h"
#include "gameLibs/gameResPatcher/internal/resPath.h"

#include "engine2/ioSys/fileIoSave.h"
#include "engine2/ioSys/vromfsLoad.h"
#include "engine2/kernel/debug.h"
#include "engine2/memory/memAlloc.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "engine2/osApiWrappers/dirService.h"
#include "engine2/osApiWrappers/simplifyPath.h"
#include "engine2/osApiWrappers/vromfs.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
std::string simplified(std::string s)
{
  // The path is shortened in place inside the string's buffer, so the string is then cut at the
  // new terminator.
  simplify_path(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

// The game folder as an absolute path without a trailing '/': the file layer opens absolute names as
// they are, while relative ones would go through its base paths, and rename() must reach the same files.
std::string absolute_root(const char *root)
{
  std::string r = root;
  if (r.empty() || r[0] != '/')
  {
    char cwd[DF_MAX_PATH_LEN + 1];
    // An empty result means failure; a valid root has at least "/".
    if (!get_cwd_utf8(cwd, sizeof(cwd))) return {};
    r = std::string(cwd) + "/" + r;
  }
  r = simplified(r);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

// Frees an image through the allocator it was loaded with.
struct ImageHolder
{
  // Owns the image, so the early returns of the patch function free it. The struct must not be
  // copied, or the image would be freed twice.
  VromfsImage *img = nullptr;
  ~ImageHolder() { reset(); }
  void reset()
  {
    if (img) main_allocator->free(img);
    img = nullptr;
  }
};

// Loads a list with the image mounted at the mount point for the duration of the load only.
bool load_with_mounted(VromfsImage *img, const std::string &mount_folder, const std::string &list_path,
                       const std::string &folder, DynTab<GrpBinData> &grp, DynTab<DxpBinData> &dxp,
                       bool headers_only, IGameResPatchProgressBar *pbar, bool allow_v1)
{
  // Both images are mounted at the same folder and read through the same list path, so the first
  // has to be gone before the second is added. The result is kept in a variable so that the image
  // is removed after a failed load too.
  add_vromfs(img, true, mount_folder.c_str());
  const bool ok =
      load_res_pack_list(list_path.c_str(), folder.c_str(), grp, dxp, headers_only, pbar, allow_v1);
  remove_vromfs(img);
  return ok;
}

// Writes the new header image beside the installed one and renames it into place, so that a failure
// leaves the old image, from which the next run starts again.
bool replace_header_image(const std::string &path, const void *data, int size)
{
  const std::string tmp = path + ".1";
  try
  {
    FullFileSaveCB out(tmp.c_str());
    if (!out.fileHandle)
    {
      logerr("failed to create temp: %s", tmp.c_str());
      return false;
    }
    out.write(data, size);
    out.flush();
    out.close();
  }
  catch (const IGenSave::SaveException &e)
  {
    // Reached when a write, flush or close throws; the partial temporary file is removed and the
    // installed image has not been touched.
    logerr("failed to write %s: %s", tmp.c_str(), e.excDesc);
    erase_file(tmp.c_str());
    return false;
  }
  if (respatch_internal::rename_into_place(tmp.c_str(), path.c_str()) != 0)
  {
    // The message is built before the erase below, which could change errno.
    logerr("failed to rename %s to %s: %s", tmp.c_str(), path.c_str(), strerror(errno));
    erase_file(tmp.c_str());
    return false;
  }
  return true;
}

int64_t reuse_percent(const ResPatchCounters &c)
{
  // With nothing to process, nothing has to be downloaded, which counts as full reuse. Otherwise
  // the division rounds down: 650 identical and 300 reused of 1000 give 95, and 999 of 1000 give
  // 99, not 100.
  if (c.total <= 0) return 100;
  const int64_t p = (c.reused + c.identical) * 100 / c.total;
  return p > 100 ? 100 : p;
}
} // namespace

// Returns the reuse percentage from 0 to 100, or -1 when the run was cancelled. Refused arguments
// and failed loads give 0, which is also the result of a finished run that reused nothing, so 0
// alone does not tell them apart.
int patch_update_game_resources(const char *root, const void *new_vromfs_data, int new_vromfs_sz,
                                const char *mount, IGameResPatchProgressBar *pbar, bool dry_run,
                                const char *cache_fn, const char *res_list_fn)
{
  if (pbar) pbar->resetProgress(0);
  auto text = [](const char *s) { return s ? s : "(null)"; };
  logdbg("patch_update_game_resources%s\n    root=<%s>\n    new_vfomfs_sz=%d\n    mount=<%s>\n"
         "    cache_fn=<%s> res_list_fn=<%s>\n",
         dry_run ? " [DRY RUN]" : "", text(root), new_vromfs_sz, text(mount), text(cache_fn),
         text(res_list_fn));

  // The resource folder comes with the patch: it must stay inside the game folder, as must the two
  // names that are joined to it.
  if (!root || !mount || !(is_confined_rel_path(mount) || !*mount) || !is_confined_rel_path(cache_fn) ||
      !is_confined_rel_path(res_list_fn))
  {
    logerr("patch_update_game_resources: refused arguments");
    return 0;
  }
  const std::string gameRoot = absolute_root(root);
  if (gameRoot.empty())
  {
    logerr("patch_update_game_resources: cannot resolve the game folder <%s>", root);
    return 0;
  }
  const std::string resFolder = simplified(gameRoot + "/" + mount);
  const std::string cachePath = simplified(resFolder + "/" + cache_fn);
  const std::string listPath = simplified(resFolder + "/" + res_list_fn);
  // With root "/game", mount "res" has its packs in "/game/res" but its image mounted at "/game/";
  // mount "dlc" uses "/game/dlc" for both. The comparison is exact, so "a/res" follows the second
  // rule.
  const std::string mountFolder = simplified(strcmp(mount, "res") == 0 ? gameRoot + "/" : resFolder + "/");

  ImageHolder newImg, oldImg;
  newImg.img = new_vromfs_data && new_vromfs_sz > 0
                   ? load_vromfs_dump_from_mem(new_vromfs_data, new_vromfs_sz, main_allocator)
                   : nullptr;
  if (!newImg.img)
  {
    logerr("failed to load new VROMFS ptr=%p sz=%d", new_vromfs_data, new_vromfs_sz);
    return 0;
  }
  oldImg.img = load_vromfs_dump(cachePath.c_str(), main_allocator);
  if (!oldImg.img)
  {
    // An installed image that does not load as it is may be in the older format; it is converted
    // in memory and the file stays unchanged.
    std::vector<uint8_t> converted;
    if (transcode_old_vromfs_dump(converted, cachePath.c_str()))
      oldImg.img = load_vromfs_dump_from_mem(converted.data(), int64_t(converted.size()), main_allocator);
  }
  if (!oldImg.img)
  {
    logwarn("failed to load old VROMFS %s", cachePath.c_str());
    return 0;
  }

  DynTab<GrpBinData> oldGrp, newGrp;
  DynTab<DxpBinData> oldDxp, newDxp;
  // The old list is loaded in full and may be version 1. The new one is loaded with headers_only
  // set and version 1 refused.
  if (!load_with_mounted(oldImg.img, mountFolder, listPath, resFolder, oldGrp, oldDxp, false, pbar, true))
  {
    logerr("can't load old packs");
    // A load can also fail because the user cancelled, so the progress bar is asked which of the
    // two results applies.
    return pbar && pbar->isCancelled() ? -1 : 0;
  }
  if (!load_with_mounted(newImg.img, mountFolder, listPath, resFolder, newGrp, newDxp, true, pbar, false))
  {
    logerr("can't load new pack headers");
    return pbar && pbar->isCancelled() ? -1 : 0;
  }
  // Everything needed is in the pack records now.
  newImg.reset();
  oldImg.reset();

  ResPatchCounters grp, dxp;
  if (pbar) pbar->resetProgress(1);
  // A false result is treated as a cancel, and the DxP packs are then not started. Packs are
  // handled before the header image, and dry_run is passed down to both rebuilds.
  bool completed = rebuild_grp_packs(newGrp, oldGrp, pbar, dry_run, grp);
  if (completed)
  {
    if (pbar) pbar->resetProgress(2);
    completed = rebuild_dxp_packs(newDxp, oldDxp, pbar, dry_run, dxp);
  }
  if (!completed)
  {
    logdbg("patch_update_game_resources cancelled");
    return -1;
  }

  if (pbar) pbar->resetProgress(3);
  // Writes the caller's original bytes, not the loaded image, so that buffer must stay valid until
  // the end of the call.
  if (!dry_run) replace_header_image(cachePath, new_vromfs_data, new_vromfs_sz);

  // The values are given by position and must follow the field order of ResPatchCounters.
  ResPatchCounters all{grp.total + dxp.total, grp.identical + dxp.identical, grp.reused + dxp.reused};
  auto download = [](const ResPatchCounters &c) { return c.total - c.identical - c.reused; };
  // Computed from the summed bytes, not as a mean of the two percentages: 90 of 100 in GRP and 100
  // of 900 in DxP give 19, although the parts are 90 and 11.
  const int64_t percent = reuse_percent(all);
  logdbg("patch_update_game_resources results:\n"
         "    GRP (total/reused/ident)  %11lld / %11lld / %11lld\n"
         "    DxP (total/reused/ident)  %11lld / %11lld / %11lld\n"
         "    Reuse    (GRP/DxP/total)  %3lld%% / %3lld%% / %3lld%%\n"
         "    Download (GRP+DxP=total)  %11lld + %11lld = %11lld\n"
         "    %s\n",
         (long long)grp.total, (long long)grp.reused, (long long)grp.identical, (long long)dxp.total,
         (long long)dxp.reused, (long long)dxp.identical, (long long)reuse_percent(grp),
         (long long)reuse_percent(dxp), (long long)percent, (long long)download(grp),
         (long long)download(dxp), (long long)download(all), dry_run ? "NO DATA CHANGED" : "FILES UPDATED");
  return int(percent);
}
