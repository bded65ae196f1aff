// TsdProject::CheckFast ("Fast files check"): whether the installed game folder matches its manifest,
// without downloading or hashing whole files.
//
// Every wanted file is judged by its size and modification time against the manifest; the files an
// archive of the manifest unpacked are verified against the archive's size, CRC-32 and time records
// and rewritten from the archive when they differ. An update list left by an interrupted transfer, or
// a content pack requested but never completed, makes its files pending without further checks; a list
// that names no file (empty, cut short, unreadable) makes every wanted file pending. The check ends
// with onCheckOk when nothing needs fetching and the game is not marked unfinished (tsdUpdateUnfinished),
// else onCheckDone with the pending files (paths relative to the game folder, as the manifest writes
// them).
//
//   project.queueAction(std::make_unique<TsdProject::CheckFast>(project));
#pragma once

#include "tessor2/base/tsPath.h"
#include "tessor2/downloader/TsdProjectAction.h"

#include <cstdint>
#include <string>
#include <vector>

class TsdProject::CheckFast : public TsdProject::Action
{
public:
  explicit CheckFast(TsdProject &project);

  void run() override;
  // Verifies one unpacked file against its archive entry, or, in repair mode, writes it again from
  // the entry when the volume has room for it.
  bool processEntry(zip_file *entry, const std::string &target, const struct zip_stat &info,
                    int archiveKind) override;
  // Verifies that an archive's folder is there as a folder, or, in repair mode, makes it.
  bool processFolderEntry(const std::string &target) override;

private:
  // The pending files in the order they were found, with an index beside them so that membership
  // tests stay logarithmic on manifests of a hundred thousand files.
  struct Pending
  {
    std::vector<std::string> paths;
    TsPathSet index;
    void add(const std::string &path)
    {
      paths.push_back(path);
      index.insert(path);
    }
    bool contains(const std::string &path) const { return index.count(path) != 0; }
  };

  // Reports the stop when the stop event is set.
  bool stopped();
  // Checks that every requested content pack has its version file; the files of requested packs that
  // never completed become pending. False when one did not complete, or on a stop.
  bool checkPackVersions(Pending &pending);
  // True when the wanted file i is installed as the manifest describes it; folderFd is the game
  // folder opened for lookups, or -1.
  bool fileIsGood(size_t index, int folderFd, bool &interrupted);
  bool verifyEntry(const std::string &target, const struct zip_stat &info);

  uint8_t repairMode_ = 0;
};
