#include "updater/tsUpdaterTsp.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include "gameLibs/gameResPatcher/gameResPatcher.h"
#include "tessor2/base/TsBencode.h"
#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsDeployment.h"
#include "tessor2/base/tsFile.h"
#include "tessor2/base/tsFolder.h"
#include "tessor2/base/tsLog.h"
#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/tsdFiles.h"
#include "tessor2/downloader/tsdTsp.h"
#include "tessor2/session/ITessor2Results.h"
#include "tessor2/session/ITessor2Session.h"
#include "tessor2/session/Tessor2Result.h"
#include "updater/TsUpdaterOptions.h"
#include "updater/internal/runEnd.h"
#include "updater/internal/updaterGlobals.h"
#include "updater/internal/writeFailure.h"
#include "updater/tsUpdater.h"

namespace
{
// The folders of one "respatch" list element that may be patched: non-empty texts that stay inside
// the game folder, in normal form.
std::set<std::string> patchFolders(const TsParserVal &folders)
{
  std::set<std::string> result;
  for (const TsParserVal &f : folders.getArray())
  {
    const std::string text = f.toString();
    if (text.empty()) continue;
    const std::string folder = tsPathInit(text);
    if (tsPathIsConfined(folder))
      result.insert(folder);
    else
      tsUpdaterPrintLine("Resource patch folder %s refused", text.c_str());
  }
  return result;
}

void collectResPatch(const TsParserVal &respatch, TsUpdaterResPatch &out)
{
  if (!respatch.isList())
  {
    out.patch = respatch.getBytes();
    return;
  }
  for (const TsParserVal &element : respatch.getArray())
  {
    const std::string &data = element.findMember("patch").getBytes();
    const TsParserVal &folders = element.findMember("folders");
    if (data.empty() || folders.getArray().empty()) continue;
    std::set<std::string> set = patchFolders(folders);
    if (!set.empty()) out.patches.emplace_back(std::move(set), data);
  }
}

// Why a manifest download failed, for the page and the log: the transfer's failure when there was
// one ("Couldn't connect to server"), else what the session's result code means.
std::string downloadFailure(ITessor2Session *session, Tessor2Result result)
{
  ITessor2String *text = session ? session->getFailureText(Tessor2ActionType::GetTsp) : nullptr;
  const std::string reason = text && *text->text() ? text->text() : tsResultCodeName(result, false);
  if (text) text->release();
  return reason;
}

// One patcher run for a folder inside the game folder.
void patchFolder(const TsUpdaterOptions &options, const std::string &data, const char *mount,
                 IGameResPatchProgressBar *progress)
{
  if (data.size() > INT_MAX)
  {
    tsLog("Resource patch for %s is too large (%zu bytes)", mount, data.size());
    return;
  }
  patch_update_game_resources(options.folder.c_str(), data.data(), static_cast<int>(data.size()), mount,
                              progress, false, "grp_hdr.vromfs.bin", "resPacks.blk");
}

// Marks the game unfinished for the manifest about to be installed: its update list names every file
// of the manifest, each still to fetch until an update has compared the installed files. A list that
// names files already (an update cut short) stays: the game is marked, and those files are not the
// previous manifest's. True when the game is marked (or the manifest lists no file); created tells
// whether the list was made where there was no list file.
bool markUnfinished(const std::string &tspPath, const TsdTspData &manifest, bool &created)
{
  created = false;
  // Kept only when it names files: an empty or unreadable list marks the game as well, but the new
  // manifest's files say more about what is still to fetch.
  if (TsStrings *list = tsdReadUpdateList(tspPath))
  {
    const bool namesFiles = list->count() != 0;
    list->release();
    if (namesFiles) return true;
  }
  const bool listed = tsdUpdateUnfinished(tspPath);
  std::vector<std::string> paths;
  paths.reserve(manifest.files.size());
  for (const TsdTspFileRecord &file : manifest.files) paths.push_back(file.path);
  if (!tsdWriteUpdateList(tspPath, paths)) return false;
  created = !listed && !paths.empty();
  return true;
}
} // namespace

bool tsUpdaterInstallTsp(const TsUpdaterOptions &options, const uint8_t *bytes, size_t size,
                         TsUpdaterResPatch &patch, std::string *failure, bool *listedAfresh)
{
  if (listedAfresh) *listedAfresh = false;
  // Why a file could not be written, taken before a log line can change errno.
  const auto writeFailed = [failure](const std::string &file)
  {
    if (failure) *failure = tsUpdaterWriteFailure(file, errno);
  };
  // The new manifest is checked before anything on disk changes, so a bad download keeps both the
  // installed and the previous manifest. It must also be one the downloader reads (file paths that
  // stay inside the game folder, a valid file list): installed, a manifest the downloader refuses
  // would make every later action of the game fail to start.
  // The bytes are decoded once: a manifest lists up to hundreds of thousands of files, and only the
  // resource patch is read into a value tree.
  lt::error_code ec;
  const lt::bdecode_node root =
      bytes ? tsdDecodeTsp(std::string_view(reinterpret_cast<const char *>(bytes), size), ec) : lt::bdecode_node();
  TsdTspData parsed;
  if (!bytes || ec || !tsdParseTsp(root, parsed, 0) || parsed.project.empty() || parsed.version.empty())
  {
    tsUpdaterPrintLine(".tsp file format error");
    return false;
  }
  const lt::bdecode_node respatch = root.dict_find_dict("tsp").dict_find("respatch");
  if (!options.norespatch && respatch)
  {
    const lt::span<const char> section = respatch.data_section();
    TsBencode reader;
    if (reader.parse(section.data(), size_t(section.size()))) collectResPatch(reader.result, patch);
  }

  // From the moment the new manifest takes the installed one's place until every file of it is in
  // place, the game is marked unfinished, whatever ends the job in between (an error, a stop, a kill):
  // the agent then starts the launcher, whose run finishes the update. So the mark comes first.
  bool created = false;
  if (!markUnfinished(options.tspPath, parsed, created))
  {
    const std::string list = tsdUpdatePath(options.tspPath);
    writeFailed(list);
    tsUpdaterPrintLine("Couldn't save file %s", list.c_str());
    return false;
  }
  // A manifest that could not be installed leaves the installed one, whose files the mark is not about.
  const auto unmark = [&]
  {
    if (created) tsdRemoveUpdateList(options.tspPath);
  };
  // The installed manifest is copied, not moved, so that tspPath holds a whole manifest at every
  // moment; the copy replaces the previous one atomically.
  if (options.old_tsp.empty() && tsPathExists(options.tspPath))
  {
    const std::string prev = tsdOldTspPath(options.tspPath);
    const bool replacing = tsPathExists(prev);
    if (!tsCopyFile(options.tspPath, prev, true))
    {
      writeFailed(prev);
      tsUpdaterPrintLine("Couldn't copy file %s to %s", options.tspPath.c_str(), prev.c_str());
      unmark();
      return false;
    }
    if (replacing) tsUpdaterPrintLine("Removed previous .tsp file: %s", prev.c_str());
  }
  if (!tsWriteFile(options.tspPath, std::vector<uint8_t>(bytes, bytes + size), TsWriteMode::Atomic))
  {
    writeFailed(options.tspPath);
    tsUpdaterPrintLine("Couldn't save file %s", options.tspPath.c_str());
    unmark();
    return false;
  }
  if (listedAfresh) *listedAfresh = created;
  return true;
}

void tsUpdaterPatchResources(const TsUpdaterOptions &options, const TsUpdaterResPatch &patch,
                             IGameResPatchProgressBar *progress)
{
  if (patch.empty()) return;
  updaterCallback.onStage(UPDATER_RESPATCH);
  tsUpdaterPrintFlush("Patching resources... 0%%  ");
  if (patch.patches.empty())
    patchFolder(options, patch.patch, "res", progress);
  else
    for (const auto &[folders, data] : patch.patches)
      for (const std::string &folder : folders)
      {
        if (updaterStopEvent.isSet()) break;
        const std::string target = tsPathJoin(options.folder, folder);
        if (tsIsFolder(target))
          patchFolder(options, data, folder.c_str(), progress);
        else
          tsLog("Resource patch target %s doesn't exist", target.c_str());
      }
  tsUpdaterConsole("\n");
}

bool tsUpdaterUpdateTsp(const TsUpdaterOptions &options, ITessor2Session *session,
                        IGameResPatchProgressBar *progress, bool *listedAfresh)
{
  if (listedAfresh) *listedAfresh = false;
  updaterCallback.onStage(UPDATER_DOWNLOADING_TSP);
  tsUpdaterPrintLine("Downloading %s%s...", options.project.c_str(), ".tsp");

  ITessor2ItemProc *items = session ? session->getItemProc() : nullptr;
  ITessor2Binary *tsp = nullptr;
  Tessor2Result result = Tessor2Result::FAIL;
  if (items)
    result = options.tag.empty() ? items->getTsp(options.project.c_str(), &tsp)
                                 : items->getTspTag(options.project.c_str(), options.tag.c_str(), &tsp);
  bool ok = false;
  if (result != Tessor2Result::OK || !tsp)
  {
    const std::string reason =
        downloadFailure(session, result == Tessor2Result::OK ? Tessor2Result::FAIL : result);
    // The console names the package master the session asked (the log has every request it made).
    updater_internal::reportError(UPDATER_ERROR_TSP_DOWNLOAD, reason.c_str(),
                                  std::string("An error occured: ") +
                                      tsUpdaterErrorText(UPDATER_ERROR_TSP_DOWNLOAD) + " from " +
                                      tsDeploymentValue(TsDeployRole::PackageMaster) + " (" + reason + ")");
  }
  else if (!updaterStopEvent.isSet())
  {
    TsUpdaterResPatch patch;
    std::string failure;
    if (!tsUpdaterInstallTsp(options, tsp->data(), tsp->size(), patch, &failure, listedAfresh))
      updater_internal::reportError(UPDATER_ERROR_UPDATE, failure.empty() ? nullptr : failure.c_str());
    else
    {
      tsUpdaterPatchResources(options, patch, progress);
      ok = !updaterStopEvent.isSet();
    }
  }
  if (tsp) tsp->release();
  return ok;
}
