// IUpdaterCallback: what an update job tells its caller, and the codes it tells it with.
//
// The caller implements the interface and hands it to tsUpdaterMain (tsUpdater.h); the driver never
// deletes it. Reports arrive on the thread that runs the job and on the driver's worker threads
// (downloader, HTTP), so an implementation must accept calls from several threads at once.
//
//   struct Printer : IUpdaterCallback {
//     void onStage(int stage) override { std::printf("%s\n", tsUpdaterStageName(stage)); }
//     ...
//   };
#pragma once

#include <string>

class ITessor2Strings;
struct TsdDownloadStatus;

// The stage a job has entered (IUpdaterCallback::onStage).
enum UpdaterStage : int
{
  UPDATER_CHECKING_FAST = 0,   // the fast check of the installed files starts
  UPDATER_CHECKING = 1,        // the downloader checks the files during an update
  UPDATER_DOWNLOADING_TSP = 2, // the package manifest is downloaded
  UPDATER_RESPATCH = 3,        // game resource packs are patched to the new manifest
  UPDATER_DOWNLOADING = 4,     // the game files are downloaded
  UPDATER_PURIFYING = 5,       // files the manifest does not know are removed
  UPDATER_COPYING = 6,         // files are copied from other installed folders of the game
  UPDATER_UNINSTALLING = 7,    // the game is removed
  UPDATER_SEEDING = 8,         // the installed files are shared with other players
};

// What went wrong (IUpdaterCallback::onError).
enum UpdaterError : int
{
  UPDATER_ERROR = 0,              // unspecified, or nothing left that the options allow to do
  UPDATER_ERROR_CONFIG = 1,       // the options could not be read
  UPDATER_ERROR_HTTP = 2,         // an HTTP request of the driver failed
  UPDATER_ERROR_FILE_ACCESS = 3,  // a file or folder could not be written
  UPDATER_ERROR_DISK_SPACE = 4,   // the disk is full
  UPDATER_ERROR_EXE_RUNNING = 5,  // a program in the game folder could not be stopped
  UPDATER_ERROR_TSP = 6,          // the manifest or the previous manifest is missing or invalid
  UPDATER_ERROR_DISK = 7,         // any other file-system error
  UPDATER_ERROR_TSP_DOWNLOAD = 8, // the manifest could not be downloaded
  UPDATER_ERROR_UPDATE = 9,       // the downloaded manifest could not be installed
  UPDATER_ERROR_ZIP = 10,         // unpacking an archive failed
  UPDATER_ERROR_LOCK = 11,        // another process holds a file that must be written
  UPDATER_ERROR_NETWORK = 12,     // the network failed
};

class IUpdaterCallback
{
public:
  // The job entered a stage (an UpdaterStage).
  virtual void onStage(int stage) = 0;
  // Progress of the current stage in whole percent (0..100). status is the downloader's last
  // download status while game files are downloaded or seeded, else null; valid only during the call.
  virtual void onProgress(int percent, const TsdDownloadStatus *status) = 0;
  // An error (an UpdaterError); detail names the file or item concerned, or is null.
  virtual void onError(int error, const char *detail) = 0;
  // The files still to download. The receiver owns the list and releases it.
  virtual void onFilesToDownload(ITessor2Strings *files) = 0;
  // One line of the library log, as formatted and without an added line break (a line may begin
  // with "\n"). Every library log line of the process arrives here while a job runs.
  virtual void onLog(const char *line) = 0;
  // Why the download may find no source, told once the download is set up: the CDN configuration
  // refused ("the CDN configuration answered: maintenance (ERROR)"), so no web seed or tracker of it
  // is used; null when nothing stands in the way. A caller shows it while the download has no source.
  virtual void onNoSourceReason(const char *reason) {}
  // Why the download gets no new data, as the downloader's report says it (one line: how long, the
  // sources connected, the web seeds that failed with why and when each is tried next); an empty
  // text once data comes again. A caller shows it while the download waits.
  virtual void onStalled(const char *report) {}

protected:
  ~IUpdaterCallback() = default;
};

// The name of a stage ("UPDATER_CHECKING_FAST", ...); null for a value outside the enumeration.
const char *tsUpdaterStageName(int stage);

// The name of an error ("UPDATER_ERROR", "UPDATER_ERROR_CONFIG", ...); null for a value outside the
// enumeration.
const char *tsUpdaterErrorName(int error);

// What an error means, for people ("the disk is full", ...); "unknown error" for a value outside the
// enumeration.
const char *tsUpdaterErrorText(int error);

// What an error means with the items it concerns, on one line: tsUpdaterErrorText, then the detail's
// lines (paths) joined by ", " in brackets ("another program holds a file that must be written
// (/games/g/a.bin, /games/g/b.bin)"); no brackets for a null or empty detail.
std::string tsUpdaterErrorReason(int error, const char *detail);
