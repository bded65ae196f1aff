// The self-updater's two jobs: the update job (asks the update service for a newer launcher, stages the
// update archive under the launcher folder, waits for the launcher to quit, replaces its files with a
// backup and hands the post-install steps to a fresh instance) and the post-install job (package.blk,
// launcher shortcuts, obsolete files).
//
// Staging, under the launcher folder:
//   update/latest.zip        the downloaded archive
//   update/latest/           the archive unpacked
//   update/bak/              the files the current deployment replaced
//   update/deploy.journal    present only while files are being replaced: what the deployment changes,
//                            so that an interrupted one is rolled back at the next start
//   update/failed_version    the version whose replacement failed, and when (failedUpdate.h)
//
// Progress and result are the job's status word (pravelJob.h). All steps run on the job's thread.
#pragma once

#include "pravel/pravelJob.h"

#include "engine2/ioSys/dataBlock.h"
#include "tessor2/base/tsInstanceLock.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pravel
{
class UpdatingJob : public Job
{
public:
  UpdatingJob(std::string_view name, PravelJobStatus initialStatus);

  // Stages the archive and replaces the launcher's files; false with the failure status set.
  bool applyUpdate(const std::vector<uint8_t> &archive);

  // The staging paths from the launcher folder.
  void initPaths();
  // Whether the launcher folder and the staging folders that exist can be written, checked before the
  // archive is downloaded; logs "Couldn't write to folder %s, error %d" for the first that cannot.
  bool checkWritable();
  // The update, unpack and backup folders.
  bool createFolders();
  // The archive at the archive path (written beside, then renamed).
  bool saveZip(const std::vector<uint8_t> &archive);
  // Empties the unpack folder.
  bool cleanUnpackFolder();
  // Unpacks the archive into the unpack folder. Entry names must stay inside it (no "..", no absolute
  // or drive-prefixed name) and outside the staging folder; a name ending in a separator is a folder,
  // any other entry a file (also an empty one). The root entry ".delete" gives deletion masks.
  bool unpackZip();
  // Moves the unpacked files into the launcher folder, keeping the replaced ones in the backup folder;
  // each path of the launcher folder holds its old or its new file at every moment. On a failure the
  // launcher folder is put back as it was (restoreBackup) and false is returned.
  bool deployFiles();
  // Undoes the deployment recorded in the journal: replaced files come back from the backup folder,
  // added files and folders go. Nothing without a journal.
  void restoreBackup();
  // restoreBackup for a deployment that an earlier run left unfinished (killed): logged first.
  void recoverInterruptedDeploy();

  // The post-install steps: package.blk, launcher path, shortcuts, obsolete files. Status 2; true.
  bool postInstall();
  // Points the launcher's application-menu (desktop false) or desktop entry at the launcher executable
  // when it targets another executable in the launcher folder. Problems are logged warnings.
  void fixShortcut(const std::string &relPath, bool desktop);
  // Deletes the files and folders of the launcher folder that a deletion mask names; false when one
  // could not be deleted.
  bool removeObsoleteFiles();

  std::string launcherFolder;    // normalised
  std::string updateFolder;      // launcherFolder/update
  std::string unpackFolder;      // updateFolder/latest
  std::string backupFolder;      // updateFolder/bak
  std::string archivePath;       // updateFolder/latest.zip
  std::string journalPath;       // updateFolder/deploy.journal
  std::string failedVersionPath; // updateFolder/failed_version
  // The version the update service offered (set before the archive is asked for).
  std::string remoteVersion;
  // Path masks of obsolete files and folders (from ".delete" and package.blk), relative to the
  // launcher folder.
  std::set<std::string> deletionMasks;
  // package.blk as loaded by postInstall.
  DataBlock packageConfig;
  // The file steps of deployFiles and restoreBackup.
  enum class FileStep
  {
    Backup,   // the replaced file gets its second name in the backup folder (from: the file, to: backup)
    MoveIn,   // the staged file is renamed over the launcher folder's file
    MoveBack, // the backup is renamed back over the launcher folder's file
  };
  // Test seam: called before each file step; false makes the step fail without running it.
  std::function<bool(FileStep step, const std::string &from, const std::string &to)> fileStepHook;

  // Takes the locks of the launcher's folder once the launcher has quit (trying for a few seconds, or
  // until the job is stopped), so that a launcher started while the files are replaced waits until they
  // are whole again instead of starting the old version beside the new one. Goes on without them (logged)
  // when a launcher of the folder runs meanwhile. deployFiles gives them up when it ends.
  void lockLauncherFolder();
  void unlockLauncherFolder();
  // Test seam: the wall clock in Unix seconds (null: the system's).
  int64_t (*unixNow)() = nullptr;

protected:
  void execute() override;
  // Adds a mask unless it could name something outside the launcher folder (logged).
  void addDeletionMask(const std::string &mask);

private:
  bool fetchAndApply();
  bool fileStep(FileStep step, const std::string &from, const std::string &to);

  // The launcher folder's lock and its replacement lock (handover::launcher_folder_lock_name), held from
  // the launcher's quit to the end of deployFiles.
  InstanceLock folderLock;
  InstanceLock replacementLock;
  int64_t wallClock() const;
};

class PostInstallJob : public UpdatingJob
{
public:
  PostInstallJob(std::string_view name, PravelJobStatus initialStatus) : UpdatingJob(name, initialStatus) {}

protected:
  void execute() override;
};

// True when path is folder or lies below it (tsSysPathIsBelow: byte for byte).
bool pravel_path_is_inside(const std::string &folder, const std::string &path);

// The name of the staging folder in the launcher folder.
inline constexpr const char *UPDATE_FOLDER_NAME = "update";
} // namespace pravel
