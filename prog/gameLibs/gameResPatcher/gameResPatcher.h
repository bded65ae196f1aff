// Game resource patcher: brings the game's resource packs to a new version before the downloader checks
// the game files, so that only data that is really new has to be downloaded.
//
// A game keeps most of its data in game resource packs and texture packs, listed by a resource list
// ("resPacks.blk") in its resource folder. The installed header image (a read-only file-system dump,
// "res/grp_hdr.vromfs.bin") holds that list and the header of every pack. A patch is the new version's
// header image. The patcher rebuilds every pack whose header changed: it writes the new header, copies
// each resource or texture it finds with usable content in the installed packs to its new place and
// leaves everything else zero. Packs whose header is unchanged are left alone. At the end the new
// header image replaces the installed one.
//
//   class Bar : public IGameResPatchProgressBar { ... };
//   Bar bar;
//   int reuse = patch_update_game_resources("/games/g1", img.data(), int(img.size()), "res", &bar);
//   if (reuse < 0) ... // cancelled: the installed header image is still the old one
//
// The patcher runs on the calling thread and takes no lock; it mounts the two images one after the other
// for the time of one list load each (the mount table is process-wide). DataBlock's fatality switches
// should be off, as the updater run sets them.
#pragma once

// Progress and cancellation of one patcher run, implemented by the caller.
class IGameResPatchProgressBar
{
public:
  // A new stage begins: 0 at the start, 1 before the game resource packs, 2 before the texture packs,
  // 3 at the end.
  virtual void resetProgress(int stage) = 0;
  // Progress of the current stage in tenths of a percent, 0 to 1000.
  virtual void setPatchProgress(int value) = 0;
  // True stops the run; asked before every pack list entry, every pack and every resource. May turn
  // true at any time from another thread.
  virtual bool isCancelled() = 0;

protected:
  ~IGameResPatchProgressBar() = default;
};

// Patches the resource packs of the game in `root` to the header image new_vromfs_data (new_vromfs_sz
// bytes; the caller keeps the bytes).
//   mount        the resource folder inside the game folder; relative, without ".." parts
//   pbar         progress and cancellation, or null
//   dry_run      compute and log only: no pack, temporary file or header image is written, renamed or
//                deleted, except that stale temporary files of packs found identical are deleted
//   cache_fn     name of the installed header image inside the resource folder
//   res_list_fn  name of the resource list inside the header images
// Returns the overall reuse percentage (0 to 100) when the run completed, -1 when it was cancelled
// (packs already rebuilt stay rebuilt; the installed header image stays the old one, so the next run
// starts from it again) and 0 when it stopped before rebuilding anything (an unloadable image or
// list, a refused argument; logged). A pack that cannot be rebuilt (its temporary file cannot be
// created or written, the rename fails) keeps its old file and is logged; the run goes on.
int patch_update_game_resources(const char *root, const void *new_vromfs_data, int new_vromfs_sz,
                                const char *mount = "res", IGameResPatchProgressBar *pbar = nullptr,
                                bool dry_run = false, const char *cache_fn = "grp_hdr.vromfs.bin",
                                const char *res_list_fn = "resPacks.blk");
