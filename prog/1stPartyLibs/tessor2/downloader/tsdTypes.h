// Codes that downloader projects report to their clients: the project status and the error code.
#pragma once

// What a project is doing (ITessor2DownloaderProject::getStatus, onStatus).
enum TsdProjectStatus : int
{
  TSD_STATUS_IDLE = 0,        // nothing runs; also the end of every check, uninstall and purify
  TSD_STATUS_CHECKING = 1,    // the torrent checks its files
  TSD_STATUS_PREPARING = 2,   // queued, allocating or checking resume data
  TSD_STATUS_COPYING = 3,     // copying files from other installed projects
  TSD_STATUS_DOWNLOADING = 4, // the transfer, metadata included
  TSD_STATUS_FINISHED = 5,    // the transfer is complete
  TSD_STATUS_SEEDING = 6,     // sharing the installed files
};

// The last error of a project (onError). Each has a statistics metric name ("error.<word>").
enum TsdError : int
{
  TSD_ERROR_NONE = -1,   // no error
  TSD_ERROR_UNKNOWN = 0, // "error.unknown": an action ended by an exception, or refused (the detail says why)
  TSD_ERROR_ACCESS = 1,  // "error.access": a file or folder could not be written
  TSD_ERROR_SPACE = 2,   // "error.space": the disk is full
  TSD_ERROR_RUNNING = 3, // "error.running": a program in the game folder could not be stopped
  TSD_ERROR_TSP = 4,     // "error.tsp": the manifest is missing, unreadable or invalid
  TSD_ERROR_DISK = 5,    // "error.disk": any other file-system error
  TSD_ERROR_UNZIP = 6,   // "error.unzip": unpacking an archive failed
  TSD_ERROR_LOCKED = 7,  // "error.locked": another process holds a file that must be written
  TSD_ERROR_NETWORK = 8, // "error.network": never raised by the downloader itself
};
