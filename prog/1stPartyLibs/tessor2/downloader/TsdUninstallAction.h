// TsdProject::Uninstall ("Uninstall") and TsdProject::Purify ("Purify"): the two actions that remove
// files from a game folder.
//
// The uninstall deletes every file the manifest lists (wanted or not), every file its archives
// unpacked, and then the folders that held them once they are empty. The purify action keeps exactly
// what the current selection of the manifest accounts for (wanted files, what their archives
// unpacked, the manifests, the pack request and version files) plus the client's keep list, and
// deletes every other file and folder below the game folder. Both end with onUninstallDone /
// onPurifyDone, or with onCheckDone listing what could not be removed (the uninstall's paths relative
// to the game folder, the purify's full paths); the purify ends with an error instead when a file the
// selection wants is no longer at its path afterwards. Neither touches anything outside the game
// folder: symbolic links are never followed, and a game folder that is the file-system root or the
// user's home is refused as a whole, with an error that says so. A link the purify meets is removed
// as a link, unless it stands at a path the game keeps (a wanted or kept file, or a folder on the way
// to one): such a link stays, and so does what the game reaches through it inside the game folder.
//
//   project.queueAction(std::make_unique<TsdProject::Uninstall>(project, &loader.storage()));
//   project.queueAction(std::make_unique<TsdProject::Purify>(project, keepNames));
#pragma once

#include "tessor2/base/TsHeldFolder.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdDownloadAction.h"

#include <optional>
#include <string>
#include <vector>

class TsdProject::Uninstall : public TsdProject::Download
{
public:
  Uninstall(TsdProject &project, TsdStorage *storage);

  void run() override;
  // Deletes the file the entry was unpacked to; always true, so the whole archive is walked.
  bool processEntry(zip_file *entry, const std::string &target, const struct zip_stat &info,
                    int archiveKind) override;
  // Notes the archive's folder for removal once it is empty; always true.
  bool processFolderEntry(const std::string &target) override;

private:
  void removeFile(const std::string &path, const std::string &relative);
  // Notes every folder between the path and the game folder for removal.
  void noteFolders(const std::string &path);

  std::vector<std::string> failed_; // relative paths that could not be removed
  TsPathSet folders_;               // removed deepest first once their files are gone
  // The game folder while run() lasts: every delete goes below its descriptor, never through a link.
  std::optional<TsHeldFolder> game_;
};

class TsdProject::Purify : public TsdProject::Action
{
public:
  // keep: names of files to keep, relative to the game folder or absolute. A name keeps the file it
  // leads to however it is spelled (".", "..", doubled '/', through a link to the game folder), and the
  // links on its way below the game folder (TsdKeptFiles), as the manifest's wanted files do.
  // In a game folder that holds the launcher (tsdFolderHoldsLauncher) the launcher's own files
  // (tsdIsLauncherFile) are kept as well.
  Purify(TsdProject &project, const TsPathSet &keep);

  void run() override;
  // Records the file the entry was unpacked to as one to keep; always true.
  bool processEntry(zip_file *entry, const std::string &target, const struct zip_stat &info,
                    int archiveKind) override;
  // Records the archive's folder as one to keep; always true.
  bool processFolderEntry(const std::string &target) override;

private:
  void keepFile(const std::string &path);
  // The wanted files of the manifest (paths as the manifest names them) that are not at their paths in
  // the game folder (nothing there, or a link to nothing); listed: the purify's listing of the folder.
  std::vector<std::string> missingWanted(const TsSysPathSet &listed) const;
  // Logs each missing file and reports the error TSD_ERROR_UNKNOWN with "the game is not whole after
  // the purify: N files it needs are missing (<the first ten>...)" as its detail.
  void reportNotWhole(const std::vector<std::string> &missing);

  TsPathSet keepFiles_;
  TsPathSet keepFolders_;
  std::vector<std::string> keepPaths_; // the client's keep list, as full paths
};

// Asks the folder guard (vnfs/guard.h) whether files may be removed from the project's game folder,
// held as game (the folder the deletes then reach). When not, logs "Refusing to remove files from %s:
// <why>", reports the error TSD_ERROR_UNKNOWN with "refusing to remove files from <folder>: <why>" as
// its detail (nothing is removed, so no file is reported as one that could not be), resets the
// project's status and answers true.
bool tsdRefuseCleaning(TsdProject &project, const TsHeldFolder &game);
