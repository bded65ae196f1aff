// The package manifest of an update job: downloading a new manifest from the package service,
// installing it over the installed one (which becomes the previous manifest, "<stem>_old.tsp") and
// patching the game's resource packs with the patch data it carries.
//
//   DownloadTsp action(...);   // an IGameResPatchProgressBar: the patcher's progress and cancellation
//   if (!tsUpdaterUpdateTsp(updaterOptions, session, &action)) return false;
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct TsUpdaterOptions;
class ITessor2Session;
class IGameResPatchProgressBar;

// Reports stage UPDATER_DOWNLOADING_TSP, prints "Downloading %s%s..." with the project and ".tsp",
// asks the session (may be null: the download fails) for the project's manifest (with the tag when one
// is set) and installs it with tsUpdaterInstallTsp. A failed download prints "An error occured: " with
// the reason and reports UPDATER_ERROR_TSP_DOWNLOAD with the reason as its detail: why the transfer
// failed ("Couldn't connect to server") when it did, else the description of the session's result
// code. A manifest that cannot be installed reports UPDATER_ERROR_UPDATE, with the file or folder that
// could not be written and why as its detail when that was the cause. After a stop nothing is
// installed. The resource patch reports to progress (may be null). True when the manifest was
// installed and the job was not stopped. *listedAfresh (when given) as tsUpdaterInstallTsp sets it.
// Runs on the job's thread.
bool tsUpdaterUpdateTsp(const TsUpdaterOptions &options, ITessor2Session *session,
                        IGameResPatchProgressBar *progress, bool *listedAfresh = nullptr);

// Resource patch data of a manifest: a single patch for the folder "res", or patches each for a
// set of folders inside the game folder.
struct TsUpdaterResPatch
{
  std::string patch;
  std::vector<std::pair<std::set<std::string>, std::string>> patches;

  bool empty() const { return patch.empty() && patches.empty(); }
};

// Installs the manifest bytes as options.tspPath. The bytes must be a bencoded dictionary whose
// "tsp" dictionary has a non-empty "project" and "version", and a manifest the downloader's reader
// accepts (tsdParseTsp, which logs why it refuses one), else ".tsp file format error" and nothing on
// disk changes. Before the new manifest is installed the game is marked unfinished: the update list
// beside the manifest (tsdUpdatePath) names every file of the new manifest, unless a list naming files
// is there already (an update cut short), which stays; it goes only once an update has every file in
// place, so a job that fails, is stopped or is killed after the install leaves the mark for the agent
// and the next run ("Couldn't save file %s" when it cannot be written, and nothing is installed).
// Unless old_tsp is set, the installed manifest is then copied over the previous one ("Removed
// previous .tsp file: %s" when one was replaced; "Couldn't copy file %s to %s" on failure); then the
// new one replaces it atomically ("Couldn't save file %s"). The installed manifest is never missing or
// partly written, whatever fails, and a manifest not installed leaves no list it made. Unless
// norespatch is on, the manifest's "respatch" data is collected into patch; folders that could lead
// out of the game folder are left out ("Resource patch folder %s refused"). Every line goes through
// tsUpdaterPrintLine. A copy or write that failed puts what could not be written and why into *failure
// when given (tsUpdaterWriteFailure, updater/internal/writeFailure.h); a refused manifest leaves it
// empty. *listedAfresh (when given) is set when the manifest was installed and its list made where
// there was no list file: the installed files are then still the previous manifest's, as the update
// that follows is told (ITessor2DownloaderProject::setUpdateListFromInstall).
bool tsUpdaterInstallTsp(const TsUpdaterOptions &options, const uint8_t *bytes, size_t size,
                         TsUpdaterResPatch &patch, std::string *failure = nullptr,
                         bool *listedAfresh = nullptr);

// Patches the game's resource packs with the collected data: nothing when it is empty; otherwise
// stage UPDATER_RESPATCH, "Patching resources... 0%%  ", one patcher run per existing folder (a
// missing one logs "Resource patch target %s doesn't exist"), each given progress (may be null) for
// its progress and cancellation; no further run starts once the job's stop event is set. The
// patcher's results are not used.
void tsUpdaterPatchResources(const TsUpdaterOptions &options, const TsUpdaterResPatch &patch,
                             IGameResPatchProgressBar *progress);
