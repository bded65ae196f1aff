#include "pravel/updatingJob.h"

#include "pravel/commandLine.h"
#include "pravel/failedUpdate.h"
#include "pravel/handover.h"
#include "pravel/programState.h"
#include "pravel/stats.h"

#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/base/tsSysPath.h"
#include "tessor2/base/tsString.h"
#include "tessor2/http/TsHttp.h"

#include <algorithm>
#include <ctime>
#include <errno.h>

namespace pravel
{
namespace
{
constexpr int CONNECT_TIMEOUT_S = 30;
constexpr int TOTAL_TIMEOUT_S = 480;
} // namespace

UpdatingJob::UpdatingJob(std::string_view name, PravelJobStatus initialStatus) : Job(name, initialStatus) {}

void UpdatingJob::initPaths()
{
  // The launcher folder as the system names it (a '\\' there is part of a name); the staging folders
  // below it, and every file joined below them, keep it so.
  launcherFolder = state().launcherFolder;
  updateFolder = tsSysPathJoin(launcherFolder, UPDATE_FOLDER_NAME);
  unpackFolder = tsSysPathJoin(updateFolder, "latest");
  backupFolder = tsSysPathJoin(updateFolder, "bak");
  archivePath = tsSysPathJoin(updateFolder, "latest.zip");
  journalPath = tsSysPathJoin(updateFolder, "deploy.journal");
  failedVersionPath = tsSysPathJoin(updateFolder, FAILED_VERSION_FILE);
}

void UpdatingJob::execute()
{
  initPaths();
  // A deployment killed half-way left old and new files side by side: put the old ones back before
  // anything else, so that the launcher folder holds one whole version again.
  recoverInterruptedDeploy();
  fetchAndApply();
}

bool UpdatingJob::fetchAndApply()
{
  ProgramState &st = state();
  if (st.appId.empty())
  {
    tsLog("ERROR reading Application ID");
    status = PRAVEL_JOB_NO_APP_ID;
    return false;
  }
  tsLog("Gui app ID is: %s", st.appId.c_str());
  tsLog("Gui app version is %s", st.localVersion.c_str());

  // The update service is always reached over HTTPS with the server verified; a deployment may name
  // the authority that signs its certificate.
  TsHttp http;
  const std::string host = tsDeploymentValue(TsDeployRole::LauncherUpdate);
  http.trustDeploymentCa(TsDeployRole::LauncherUpdate);
  const TsHttp::Fields fields = {{"app_id", st.appId}, {"ver", st.localVersion}};
  TsHttp::Bytes answer;
  int error = 0;

  send_stat("started_get_version_request");
  if (!http.requestSync("https://" + host + "/launcher/version.php", fields, CONNECT_TIMEOUT_S,
                        TOTAL_TIMEOUT_S, answer, error))
  {
    tsLog("HTTP ERROR: failed to check latest launcher version, curl error: %d", error);
    status = PRAVEL_JOB_ERROR_CHECK_VERSION;
    return false;
  }
  send_stat("get_version_request_success");

  // Any other text than the installed version counts as new, an older one too (a rollback).
  const std::string remote =
      tsTrim(std::string_view(reinterpret_cast<const char *>(answer.data()), answer.size()));
  if (remote.empty() || remote == st.localVersion)
  {
    tsLog("No new version available");
    if (!tsPathExists(launcher_file(UPDATE_LOOP_FILE)))
    {
      status = PRAVEL_JOB_NOTHING_TO_DO;
      return true;
    }
    tsLog(
        "UPDATE LOOP DEBUG MODE: Will update launcher anyway. To turn off this mode remove file \"%s\" from "
        "launcher directory",
        UPDATE_LOOP_FILE);
  }
  tsLog("A new %s version %s available (current is %s)", st.appId.c_str(), remote.c_str(),
        st.localVersion.c_str());
  remoteVersion = remote;
  // The launcher quits for every try: a version whose files could not be replaced is left alone for a
  // while instead of costing the player a download and a launcher restart at every start.
  if (const int64_t wait = failed_version_wait(failedVersionPath, remote, wallClock()))
  {
    tsLog("Version %s could not be installed lately; it is tried again in %d minutes or for a newer version",
          remote.c_str(), int((wait + 59) / 60));
    status = PRAVEL_JOB_NOTHING_TO_DO;
    return true;
  }
  // Found before anything is downloaded: a folder the player cannot write fails every try the same way.
  if (!checkWritable())
  {
    tsLog("ERROR applying update package (could not create folders)");
    status = PRAVEL_JOB_ERROR_CREATE_FOLDERS;
    return false;
  }
  // The description of the installed version is not the new one's: the post-install steps must not
  // read it.
  if (tsPathExists(st.packageBlkPath) && tsDeleteFile(st.packageBlkPath))
    tsLog("Removed old %s file (probably the old version of pravel left it here): ",
          st.packageBlkPath.c_str());

  send_stat("started_download_request");
  answer.clear();
  if (!http.requestSync("https://" + host + "/launcher/update.php", fields, CONNECT_TIMEOUT_S,
                        TOTAL_TIMEOUT_S, answer, error))
  {
    tsLog("HTTP ERROR: failed to fetch launcher update URL, curl error: %d", error);
    status = PRAVEL_JOB_ERROR_GET_UPDATE;
    return false;
  }
  static const uint8_t ZIP_SIGNATURE[4] = {0x50, 0x4B, 0x03, 0x04};
  if (answer.size() < 4 || !std::equal(ZIP_SIGNATURE, ZIP_SIGNATURE + 4, answer.begin()))
  {
    tsLog("ERROR: downloaded package is not a valid zip archive");
    status = PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE;
    return false;
  }
  send_stat("download_request_success");
  return applyUpdate(answer);
}

bool UpdatingJob::applyUpdate(const std::vector<uint8_t> &archive)
{
  ProgramState &st = state();
  initPaths();
  tsLog("Updating launcher...");
  tsLog("=======");
  tsLog("Existing files are backed up to %s", backupFolder.c_str());
  tsLog("Update archive is saved to      %s", archivePath.c_str());
  tsLog("Update archive is extracted to  %s", unpackFolder.c_str());
  tsLog("Archive contents are copied to  %s", launcherFolder.c_str());
  tsLog("=======");

  if (!createFolders())
  {
    tsLog("ERROR applying update package (could not create folders)");
    status = PRAVEL_JOB_ERROR_CREATE_FOLDERS;
    return false;
  }
  if (!saveZip(archive))
  {
    tsLog("ERROR applying update package (could not save zip archive)");
    status = PRAVEL_JOB_ERROR_SAVE_ZIP;
    return false;
  }
  if (!cleanUnpackFolder())
  {
    tsLog("ERROR applying update package (could not clean unpack folder)");
    status = PRAVEL_JOB_ERROR_CLEAN_UNPACK;
    return false;
  }
  if (!unpackZip())
  {
    tsLog("ERROR applying update package (could not unpack zip package)");
    status = PRAVEL_JOB_ERROR_UNPACK;
    return false;
  }
  if (!notify_gui_restart())
  {
    tsLog("ERROR: Failed to notify the gui app that it had to quit. Update will not be applied");
    status = PRAVEL_JOB_ERROR_NOTIFY_RESTART;
    return false;
  }

  tsLog("Waiting for gui app to quit... (windows only behavior)");
  status = PRAVEL_JOB_WAITING_FOR_GUI_APP;
  if (!wait_for_gui_app(&stopEvent()))
  {
    // The owner stopping the job ends the wait; nothing may be replaced then.
    if (stopEvent().isSet()) return false;
    send_stat("failed_to_wait_for_gui_app_quit");
    tsLog("Will not wait for gui app to quit before replacing files");
  }
  st.guiAppQuit = true;
  // From here until the files are whole again a launcher started meanwhile waits.
  lockLauncherFolder();
  // A launcher that removed the request itself asked to be restarted; one that left it did not.
  if (has_arg("-conditional_gui_app_restart")) st.restart = remove_restart_request() == 2;
  if (stopEvent().wait(1000)) return false;

  if (!deployFiles())
  {
    tsLog("ERROR applying update package (could not replace files)");
    if (!remoteVersion.empty() && remember_failed_version(failedVersionPath, remoteVersion, wallClock()))
      tsLog("Version %s will not be tried again for a day unless a newer one comes", remoteVersion.c_str());
    status = PRAVEL_JOB_ERROR_REPLACE_FILES;
    return false;
  }
  if (tsPathExists(failedVersionPath)) tsDeleteFile(failedVersionPath);

  if (run_post_install_instance())
  {
    tsLog("Post install operations will be held by the new instance of pravel. See next log for details.");
    status = PRAVEL_JOB_POST_INSTALL_HANDED_ON;
    return true;
  }
  tsLog("Error: failed to run fresh pravel for post install operations. Will try to do them on our own...");
  send_stat("error_post_install_run");
  return postInstall();
}

int64_t UpdatingJob::wallClock() const
{
  return unixNow ? unixNow() : int64_t(time(nullptr));
}

bool UpdatingJob::checkWritable()
{
  for (const std::string *folder : {&launcherFolder, &updateFolder, &unpackFolder, &backupFolder})
  {
    // A staging folder that does not exist yet is created in the launcher folder, checked first.
    if (folder != &launcherFolder && !tsPathExists(*folder)) continue;
    if (!tsCanWrite(*folder))
    {
      tsLog("Couldn't write to folder %s, error %d", folder->c_str(), errno);
      return false;
    }
  }
  return true;
}

bool UpdatingJob::createFolders()
{
  tsLog("Create folders...");
  for (const std::string *folder : {&updateFolder, &unpackFolder, &backupFolder})
  {
    if (tsIsFolder(*folder)) continue;
    if (!tsMakeFolder(*folder))
    {
      tsLog("Couldn't create folder %s", folder->c_str());
      return false;
    }
  }
  return true;
}

bool UpdatingJob::saveZip(const std::vector<uint8_t> &archive)
{
  tsLog("Saving %d bytes to %s...", int(archive.size()), archivePath.c_str());
  if (tsWriteFile(archivePath, archive, TsWriteMode::Atomic)) return true;
  tsLog("Couldn't save file %s", archivePath.c_str());
  return false;
}

bool UpdatingJob::cleanUnpackFolder()
{
  tsLog("Clean unpack folder...");
  // Removed through descriptors of the folders walked, so a link in the staging tree is deleted as a
  // link and never leads the removal elsewhere.
  return tsRemoveTree(unpackFolder, true);
}
} // namespace pravel
