// TsdProject::Action: the base of a project's actions (check, download, update, seed, uninstall,
// purify). An action is queued on the project's action manager, prepared by init() and run by run() on
// the action thread, and deleted when run returns. It ends early when its stop event is set: it tests
// the event between steps and, finding it set, reports onStopped() and returns.
//
//   class Check : public TsdProject::Action {
//   public:
//     explicit Check(TsdProject &p) : Action(p, "Fast files check") {}
//     void run() override { ... if (stopEvent().isSet()) { onStopped(); return; } ... }
//   };
//
// The base prepares the file selection (which manifest files the action works on) and offers the steps
// several actions share: the previous manifest, stopping the programs that run from the game folder,
// and unpacking a zip archive of the manifest entry by entry through processEntry().
#pragma once

#include "tessor2/base/tsEvent.h"
#include "tessor2/downloader/TsdProject.h"
#include "tessor2/downloader/TsdRtti.h"

#include <cstdint>
#include <string>
#include <vector>

struct zip_file;
struct zip_stat;

class TsdProject::Action : public TsdRtti
{
public:
  Action(TsdProject &project, std::string name);
  // Logs "%s destructor".
  virtual ~Action();
  Action(const Action &) = delete;
  Action &operator=(const Action &) = delete;

  // Null; the download family answers TSD_RTTI_DOWNLOAD with itself.
  void *cast(int typeId) override { return nullptr; }

  // Loads the manifest and selects the wanted files: with the project's onlyChanged the files that are
  // new or changed since the previous manifest, otherwise every file that the pack selection lets
  // through; "Skipped file %s" for each other one. False when the manifest (or the previous one) cannot
  // be loaded or the action was stopped meanwhile.
  virtual bool init();
  virtual void run() = 0;

  // Called from the client's thread while run() runs (under the action manager's lock).
  virtual void addForcedPeer(const TsdEndpointSet &peers) {}
  virtual void pause() {}
  virtual void resume() {}
  virtual bool isPaused() { return false; }
  virtual void setPackPriority(const char *pack, uint32_t priority) {}
  // The download family's status record and peer list (getDownloadStatus, getPeers).
  virtual bool copyDownloadStatus(TsdDownloadStatus &out) { return false; }
  virtual ITessor2DownloaderPeers *makePeers() { return nullptr; }

  // One entry of an archive being unpacked (unpackArchive): the open entry, where it goes, the
  // archive's information on it and the archive kind. False stops the unpacking as failed.
  virtual bool processEntry(zip_file *entry, const std::string &target, const struct zip_stat &info,
                            int archiveKind)
  {
    return false;
  }
  // One folder entry of an archive (a name ending in '/'): the folder's path, without the separator.
  // False stops the unpacking as failed. By default the folder is made (tsdUnpackZipFolder).
  virtual bool processFolderEntry(const std::string &target);

  // Logs "Action \"%s\" stopped" and reports onTerminated and onStatus(0, old).
  virtual void onStopped();

  // The only-changed selection into flags, one per file of the current manifest: set for the files
  // that pass the pack selection and are new or have another hash text than in the previous manifest.
  // previous receives the previous manifest (a local one when null).
  bool selectChangedFiles(std::vector<uint8_t> &flags, TsdTspData *previous);
  // The previous manifest (the project's previousTspPath(), else the "_old" one beside the manifest).
  bool loadPreviousTsp(TsdTspData &out);
  // Stops every program that runs from the game folder (its executable lies below it), except this
  // program, the crash-report sender beside it and the project's ignored executables: each is asked
  // to close and killed when it stays, unless it shows no windows. True when that went through; false
  // when processes cannot be listed, one cannot be stopped, the action is stopped meanwhile, or the game
  // folder is one the folder guard refuses (the file-system root, a home folder, a folder that holds
  // one), whose programs are not the game's: refusal (when given) then says so ("refusing to stop
  // programs running from <folder>: <why>") and is left empty otherwise.
  bool stopRunningExecutables(std::string *refusal = nullptr);
  // Passes every entry of the zip archive that has a name and a size to processEntry, or, for a folder
  // entry, to processFolderEntry, with the target path beside the archive (or where the client's
  // translatePath puts it). An entry that would lead
  // out of the game folder ("..", an absolute or drive path, a symbolic link, or a translated path
  // outside it) is refused before anything is written. False on the first entry that cannot be read,
  // is refused or fails; its target is appended to the project's error detail after a line break.
  bool unpackArchive(const std::string &archivePath, int archiveKind);

  const std::string &name() const { return name_; }
  TsEvent &stopEvent() { return stopEvent_; }
  TsdProject &project() { return project_; }
  // True when init selected the file; indexes beyond the selection are not wanted.
  bool isWanted(size_t index) const { return index < wanted_.size() && wanted_[index] != 0; }

protected:
  TsdProject &project_;
  std::vector<uint8_t> wanted_;

private:
  TsEvent stopEvent_;
  const std::string name_;
};

// The pack selection of one manifest file: a pack file is wanted while one of its pack tags is
// enabled, any other file unless only packs are wanted.
bool tsdPackSelectionWants(const TsdTspFileRecord &file, const TsdNameSet &enabledTags, bool onlyPacks);
