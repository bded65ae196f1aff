// Replacing the launcher's files with the staged ones, and putting the old ones back.
//
// Every path of the launcher folder names a whole file at every moment, also when the process is killed
// between two steps: a replaced file is first kept in the backup folder as a second name of the same
// file (a hard link; a copy where the file system has none), then the staged file is renamed over it,
// which swaps the two in one step. Putting an old file back is the same rename the other way.
//
// Before the first change the deployment writes its journal (update/deploy.journal, written beside and
// renamed, so it is whole or absent): the folders it will create, the files it will replace and the
// files it will add. The backup folder is emptied first, so every file in it belongs to this
// deployment. Whatever point a deployment reaches (also when the process is killed), the journal and
// the backup folder tell how to undo it: a replaced file that is in the backup folder goes back, an
// added file is deleted, a created folder is removed once empty. The journal is deleted when the
// deployment has completed or has been undone; one found at start-up is undone first.
#include "pravel/updatingJob.h"

#include "pravel/programState.h"

#include "tessor2/base/TsBencoder.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"

#include "hovlan/launcher/common/handoverContract.h"

#include <algorithm>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pravel
{
namespace
{
// What one deployment changes, as paths relative to the launcher folder.
struct DeployPlan
{
  std::vector<std::string> folders;  // created (missing before), parents first
  std::vector<std::string> replaced; // existed before: moved to the backup folder first
  std::vector<std::string> added;    // did not exist before
};

const char *const PLAN_LISTS[] = {"folders", "replaced", "added"};

std::vector<std::string> &plan_list(DeployPlan &plan, int i)
{
  return i == 0 ? plan.folders : i == 1 ? plan.replaced : plan.added;
}

// How long tresk tries to take the launcher folder's locks once the launcher has quit: a launcher that
// started in between and leaves again gives them up within this time.
constexpr int FOLDER_LOCK_WAIT_MS = 5000;
constexpr int FOLDER_LOCK_POLL_MS = 20;

// Test seam: VORNAK_TEST_KILL_AT_DEPLOY_STEP=N kills the process (SIGKILL) just before the N-th step of
// a deployment (1: writing the journal, then each backup and each move in file order, last: removing
// the journal), so that tests can stop a deployment between any two steps. 0 when unset.
int kill_at_step()
{
  const char *text = getenv("VORNAK_TEST_KILL_AT_DEPLOY_STEP");
  return text ? atoi(text) : 0;
}

// Something (also a dangling link) is at the path.
bool present(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool write_journal(const std::string &path, DeployPlan &plan)
{
  TsBencoder journal;
  for (int i = 0; i < 3; i++)
  {
    TsParserVal::Array list;
    for (const std::string &rel : plan_list(plan, i))
    {
      TsParserVal item;
      item.setString(rel);
      list.push_back(item);
    }
    journal.result.dictMember(PLAN_LISTS[i]).setArray(std::move(list));
  }
  return journal.encodeToFile(path);
}

// Keeps the file at destination under the backup path as well: a hard link, or where the file system
// has none a copy written beside and renamed (so the backup is whole or absent). The destination stays.
bool keep_backup(const std::string &destination, const std::string &backup)
{
  if (!tsCreateFolderTree(tsSysPathGetParent(backup))) return false;
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return false;
  if (::link(destination.c_str(), backup.c_str()) == 0) return true;
  struct stat st;
  if (::lstat(destination.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return tsCopyFile(destination, backup, false);
}

// False when the journal cannot be read or names a path that is not confined to the launcher folder.
bool read_journal(const std::string &path, DeployPlan &plan)
{
  TsBencode journal;
  if (!journal.parseFile(path) || !journal.result.isDict()) return false;
  for (int i = 0; i < 3; i++)
    for (const TsParserVal &item : journal.result.findMember(PLAN_LISTS[i]).getArray())
    {
      if (!item.isString() || !tsPathIsConfined(item.getBytes())) return false;
      plan_list(plan, i).push_back(item.getBytes());
    }
  return true;
}
} // namespace

bool UpdatingJob::deployFiles()
{
  const TsSysPathSet stagedFolders = tsListFolders(unpackFolder, "*", true);
  const TsSysPathSet stagedFiles = tsListFiles(unpackFolder, "*", true);

  DeployPlan plan;
  std::vector<std::string> files;
  for (const std::string &folder : stagedFolders)
  {
    const std::string rel(tsSysPathBelow(folder, unpackFolder));
    if (!rel.empty() && !tsIsFolder(tsSysPathJoin(launcherFolder, rel))) plan.folders.push_back(rel);
  }
  for (const std::string &file : stagedFiles)
  {
    const std::string rel(tsSysPathBelow(file, unpackFolder));
    if (rel.empty()) continue;
    files.push_back(rel);
    (present(tsSysPathJoin(launcherFolder, rel)) ? plan.replaced : plan.added).push_back(rel);
  }

  // The launcher folder's lock stays taken until the folder holds one whole version again.
  struct FolderUnlock
  {
    UpdatingJob &job;
    ~FolderUnlock() { job.unlockLauncherFolder(); }
  } unlock{*this};

  const int killAt = kill_at_step();
  int step = 0;
  auto nextStep = [&]
  {
    if (++step == killAt) ::kill(::getpid(), SIGKILL);
  };

  // Files of earlier runs would be taken for files of this one by a restore.
  if (!tsRemoveTree(backupFolder, true))
  {
    tsLog("Couldn't clean backup folder %s", backupFolder.c_str());
    return false;
  }
  nextStep();
  if (!write_journal(journalPath, plan))
  {
    tsLog("Couldn't write %s", journalPath.c_str());
    return false;
  }

  tsLog("Creating folders...");
  for (const std::string &rel : plan.folders)
  {
    const std::string folder = tsSysPathJoin(launcherFolder, rel);
    if (!tsIsFolder(folder) && !tsCreateFolderTree(folder))
    {
      tsLog("Couldn't create folder %s", folder.c_str());
      restoreBackup();
      return false;
    }
  }

  tsLog("Deploying files...");
  for (const std::string &rel : files)
  {
    const std::string staged = tsSysPathJoin(unpackFolder, rel);
    const std::string destination = tsSysPathJoin(launcherFolder, rel);
    const std::string backup = tsSysPathJoin(backupFolder, rel);
    if (present(destination))
    {
      tsLog("Destination file exists, backing it up: %s", destination.c_str());
      nextStep();
      if (!fileStep(FileStep::Backup, destination, backup))
      {
        tsLog("Couldn't back up file %s to %s", destination.c_str(), backup.c_str());
        restoreBackup();
        return false;
      }
    }
    tsLog("Moving file from %s to %s", staged.c_str(), destination.c_str());
    nextStep();
    // Replaces the old file in one step: the path never lacks a file.
    if (!fileStep(FileStep::MoveIn, staged, destination))
    {
      tsLog("Couldn't move file %s to %s", staged.c_str(), destination.c_str());
      restoreBackup();
      return false;
    }
  }
  nextStep();
  if (!tsDeleteFile(journalPath)) tsLog("Couldn't remove %s", journalPath.c_str());
  return true;
}

void UpdatingJob::restoreBackup()
{
  if (!present(journalPath)) return;
  tsLog("Restoring old files");
  DeployPlan plan;
  if (!read_journal(journalPath, plan))
  {
    // Written whole by a deployment, so it was changed by someone else: nothing in it can be trusted.
    tsLog("Couldn't read %s, the old files cannot be restored", journalPath.c_str());
    tsDeleteFile(journalPath);
    return;
  }

  bool restored = true;
  for (auto rel = plan.replaced.rbegin(); rel != plan.replaced.rend(); ++rel)
  {
    const std::string backup = tsSysPathJoin(backupFolder, *rel);
    const std::string destination = tsSysPathJoin(launcherFolder, *rel);
    if (!present(backup)) continue; // not moved aside yet: the old file is still in place
    tsLog("Moving file from %s to %s", backup.c_str(), destination.c_str());
    // Renamed over the new file in one step (also when both are still the same file).
    if (!fileStep(FileStep::MoveBack, backup, destination))
    {
      tsLog("Couldn't move file %s to %s", backup.c_str(), destination.c_str());
      restored = false;
    }
  }
  for (const std::string &rel : plan.added)
  {
    const std::string destination = tsSysPathJoin(launcherFolder, rel);
    if (!present(destination)) continue;
    if (tsDeleteFile(destination))
      tsLog("Removed file %s", destination.c_str());
    else
      restored = false;
  }
  for (auto rel = plan.folders.rbegin(); rel != plan.folders.rend(); ++rel)
  {
    const std::string folder = tsSysPathJoin(launcherFolder, *rel);
    if (tsIsFolder(folder) && tsRemoveFolder(folder)) tsLog("Removed folder %s", folder.c_str());
  }
  // Kept after a failure, so that the next start tries again.
  if (restored)
    tsDeleteFile(journalPath);
  else
    tsLog("Some old files could not be restored, will try again at the next start");
}

void UpdatingJob::recoverInterruptedDeploy()
{
  if (!present(journalPath)) return;
  tsLog("Found an interrupted update of the launcher files in %s", journalPath.c_str());
  restoreBackup();
}

bool UpdatingJob::fileStep(FileStep step, const std::string &from, const std::string &to)
{
  if (fileStepHook && !fileStepHook(step, from, to)) return false;
  return step == FileStep::Backup ? keep_backup(from, to) : tsMoveFile(from, to, true);
}

void UpdatingJob::lockLauncherFolder()
{
  const ProgramState &st = state();
  // The launcher's folder: where its executable lies (the launcher folder unless the path has a folder
  // part).
  const std::string folder =
      st.execPath.empty() ? launcherFolder : tsSysPathGetParent(tsSysPathJoin(launcherFolder, st.execPath));
  const std::string folderName = handover::launcher_folder_lock_name(folder);
  const std::string replacementName = handover::launcher_replacement_lock_name(folder);
  if (folderName.empty())
  {
    tsLog("Couldn't examine folder %s, a launcher started now will not wait for the new files",
          folder.c_str());
    return;
  }
  // The replacement lock first: a launcher that finds the folder's lock taken then knows it is being
  // replaced. A launcher that looks at the same instant may hold either for that instant.
  InstanceLock::Result result = InstanceLock::Busy;
  for (int waited = 0; result == InstanceLock::Busy && waited < FOLDER_LOCK_WAIT_MS;
       waited += FOLDER_LOCK_POLL_MS)
  {
    result = replacementLock.acquire(replacementName);
    if (result == InstanceLock::Acquired) result = folderLock.acquire(folderName);
    if (result == InstanceLock::Busy && stopEvent().wait(FOLDER_LOCK_POLL_MS)) break;
  }
  if (result == InstanceLock::Acquired) return;
  if (result == InstanceLock::Busy)
    // A launcher of the folder started after the one waited for had quit.
    tsLog("A launcher of %s runs, the files are replaced beside it", folder.c_str());
  else
    tsLog("Couldn't lock folder %s, a launcher started now will not wait for the new files", folder.c_str());
  unlockLauncherFolder();
}

void UpdatingJob::unlockLauncherFolder()
{
  // The folder's lock first: a launcher waiting for the replacement then never sees the folder taken
  // with the replacement over, which it would take for another launcher.
  folderLock.release();
  replacementLock.release();
}
} // namespace pravel
