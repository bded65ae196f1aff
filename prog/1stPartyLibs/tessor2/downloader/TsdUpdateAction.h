// TsdProject::Update ("Files update") and TsdProject::Seed ("Forced seeding"): the download action
// started on an installed game, with resume data built from the manifest and the installed files so
// that the BitTorrent session does not hash every installed file.
//
// The update compares the installed files with the new and the previous manifest: files whose hash
// changed, that are missing, or whose time matches neither manifest are fetched; files whose time
// matches the previous manifest are unchanged and get the new manifest's time; files the new version
// no longer lists are deleted ("dbghelp.dll" excepted). A file to fetch that another installed folder
// of the project holds is copied from there first (status 3), and counts only when the copy's SHA-1 is
// the manifest's; the list of files still to fetch is the update marker. A marker found as the update
// starts means an update of these files was cut short, and every file is checked, unless the client
// wrote it as it installed the manifest (setUpdateListFromInstall). Installed files are judged
// by size and time, as the manifests record them, and trusted when those match; only pieces shared
// with a file to fetch are read and hashed. The seed declares every wanted file complete and seeds from it.
//
//   project.queueAction(std::make_unique<TsdProject::Update>(project, &loader.storage()));
#pragma once

#include "tessor2/downloader/TsdDownloadAction.h"

#include <cstdint>
#include <string>
#include <vector>

class TsdProject::Update : public TsdProject::Download
{
public:
  Update(TsdProject &project, TsdStorage *storage);
  ~Update() override;

  void run() override;

  // Builds the session's resume data for the installed game into resumeBuffer(): the pieces of the
  // wanted files that are complete on disk are declared present without being read; a piece that
  // holds bytes of a file to update (a manifest index whose flag is set in toUpdate), or of any file
  // whose size on disk differs from the manifest, is read and declared only when its hash matches.
  // False when the stop event interrupts it.
  bool buildResumeData(const std::vector<uint8_t> &toUpdate);
  // Reads the pieces first..last from the installed files and sets pieces[p] to 3 for each whose
  // SHA-1 matches the torrent's. False on a stop.
  bool verifyPieces(std::string &pieces, int first, int last);
  // The bencoded resume data built last (empty when none was built).
  const std::vector<char> &resumeBuffer() const { return resume_; }

protected:
  Update(TsdProject &project, TsdStorage *storage, std::string name);
  // Takes the built resume data; the resume file on disk is never read.
  bool loadResumeData(lt::add_torrent_params &params) override;
  int resumeFromState() const override { return 3; }

private:
  bool createUpdateResume(const std::vector<uint8_t> &changed, const TsdTspData &previous);
  void deleteObsoleteFiles(const TsdTspData &previous);
  void closeOpenFile();
  bool stopped();

  std::vector<char> resume_;
  int openFile_ = -1; // the installed file verifyPieces reads from, kept open across pieces
  std::string openPath_;
};

class TsdProject::Seed : public TsdProject::Update
{
public:
  Seed(TsdProject &project, TsdStorage *storage);
  ~Seed() override;

  void run() override;
};
