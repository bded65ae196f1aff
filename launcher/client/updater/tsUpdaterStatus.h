// File work of an update job beside the game: the status file that follows the state of every file
// of the manifest during the job, and the cache folders emptied when a new version arrives.
//
//   tsUpdaterSaveTspStatus(updaterOptions, project->getTsp());
//   TsUpdaterCacheFolders cache(updaterOptions);   // at the job's start
//   cache.clear();                                 // when a new version comes
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tessor2/base/TsHeldFolder.h"

struct TsUpdaterOptions;
class ITessor2Tsp;

// The status file: "<folder>/content/" and the project's file name with ".blk"
// (tsProjectFileName, the rule that names the manifest too: "a.b.blk" for "a.b.c", beside "a.b.tsp").
// With createFolder, the folder "content" is created when it is not a folder yet.
std::string tsUpdaterStatusBlkPath(const TsUpdaterOptions &options, bool createFolder);
std::string tsUpdaterStatusBlkPath(const std::string &folder, const std::string &project);

// Whether the status file at path tells a game whose every file is in place: it lists fileCount
// files (the manifest's count), each complete or left out by the pack selection. False when it
// cannot be read, lists another number of files, or lists one still wanted (being fetched, or not
// checked yet).
bool tsUpdaterStatusSaysComplete(const std::string &path, size_t fileCount);

// The version the game folder was last whole at, as its status file at statusPath tells: the text of
// its top-level "installed_version" (empty: no version has had every file in place yet). A status
// file without it (written before it was kept, or none) is judged as then: the version of the
// installed manifest at tspPath (version, with fileCount files) when the status file is not older
// than that manifest and says it complete; else the previous manifest's version (tsdOldTspPath) when
// it names another one; else empty.
std::string tsUpdaterInstalledVersion(const std::string &statusPath, const std::string &tspPath,
                                      const std::string &version, size_t fileCount);

// Writes the status file from the project's manifest view and releases the view: "installed_version"
// (the version the game was last whole at: the view's own when every file is complete or left out by
// the pack selection, else the one the file held, tsUpdaterInstalledVersion), then one block "file"
// per file in manifest order, with "path" (normal form, '/' separators), "size" (int64), "status"
// (the file's state) and, for a file with tags, a block "tags" with one "tag" per tag. So a repair of
// a version keeps it installed, and an update to a new version keeps the previous one until the new
// one is whole. The file is replaced atomically. Logs "%s saved" or "Couldn't save %s"; a null view
// logs "Couldn't get .tsp status for project %s" and writes nothing.
void tsUpdaterSaveTspStatus(const TsUpdaterOptions &options, ITessor2Tsp *view);

// The cache folders of a job (cacheFolderPaths), held open by their descriptors from the job's start
// (tessor2/base/TsHeldFolder.h): the clean-up empties the folders that were there then,
// whatever their paths name by the time a new version comes. A cache folder swapped meanwhile for a link
// to another folder (a sibling, the home folder) is not followed: its contents stay, and so do those of
// what the link names. A folder missing at the start is left alone. One thread.
class TsUpdaterCacheFolders
{
public:
  // Opens every cache folder of the options that is there now.
  explicit TsUpdaterCacheFolders(const TsUpdaterOptions &options);
  ~TsUpdaterCacheFolders();
  TsUpdaterCacheFolders(const TsUpdaterCacheFolders &) = delete;
  TsUpdaterCacheFolders &operator=(const TsUpdaterCacheFolders &) = delete;

  // Empties every held folder, keeping the folder itself, once the folder guard allows it (vnfs/guard.h,
  // asked right before about the folder held, with the game folder: else "Not emptying cache folder %s:
  // <why>" and the folder is left as it is): "Removing %s..." when it holds anything, then every file
  // and every sub-folder, deepest first ("Couldn't remove file %s", "Couldn't remove folder %s" for
  // those that stay), each deleted below the held descriptor. Symbolic links are removed as links,
  // never followed. Failures do not stop the clean-up.
  void clear();

private:
  const TsUpdaterOptions &options_;
  std::vector<TsHeldFolder> folders_;
};

// Holds the cache folders of the options (TsUpdaterCacheFolders) and empties them at once.
void tsUpdaterClearCacheFolders(const TsUpdaterOptions &options);
