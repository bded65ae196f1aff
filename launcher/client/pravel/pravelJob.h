// The self-updater's worker job: a TsThread whose progress and result are one status word that the main
// loop polls once a second.
//
// The update job and the post-install job derive from pravel::Job; start_job (pravelMain.h) creates the
// job through the job factory and starts it.
#pragma once

#include "pravel/TsThread.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The job's status word; the values are fixed (they are reported and mapped to exit codes).
enum PravelJobStatus : int32_t
{
  PRAVEL_JOB_RUNNING = 0,                 // the update job runs
  PRAVEL_JOB_NOTHING_TO_DO = 1,           // no newer version, or no job at all
  PRAVEL_JOB_UPDATED = 2,                 // update completed, post-install steps done
  PRAVEL_JOB_WAITING_FOR_GUI_APP = 3,     // waiting for the launcher to quit (no overall time limit)
  PRAVEL_JOB_POST_INSTALL_HANDED_ON = 4,  // post-install steps handed to a fresh instance
  PRAVEL_JOB_POST_INSTALL_RUNNING = 5,    // the post-install job runs
  PRAVEL_JOB_NO_APP_ID = 6,               // no application id (fatal)
  PRAVEL_JOB_ERROR_CHECK_VERSION = 7,     // version request failed
  PRAVEL_JOB_ERROR_GET_UPDATE = 8,        // archive request failed
  PRAVEL_JOB_ERROR_CORRUPTED_ARCHIVE = 9, // the answer is not a zip archive
  PRAVEL_JOB_ERROR_CREATE_FOLDERS = 10,   // creating the staging folders failed
  PRAVEL_JOB_ERROR_SAVE_ZIP = 11,         // saving the archive failed
  PRAVEL_JOB_ERROR_CLEAN_UNPACK = 12,     // cleaning the unpack folder failed
  PRAVEL_JOB_ERROR_UNPACK = 13,           // unpacking the archive failed
  PRAVEL_JOB_ERROR_NOTIFY_RESTART = 14,   // writing the restart request failed
  PRAVEL_JOB_ERROR_REPLACE_FILES = 15,    // replacing the files failed (old files restored)
};

namespace pravel
{
class Job : public TsThread
{
public:
  // A job that does not delete itself (the main thread owns it), with its initial status.
  Job(std::string_view name, PravelJobStatus initialStatus) : TsThread(name, false), status(initialStatus) {}

  // Written by the job's thread only, read by the main loop.
  std::atomic<int32_t> status;
};

// Creates the job that start_job runs: the post-install job (named "Post install job", status 5) when
// postInstall is set, else the update job (named "Pravel updating job", status 0). Null when this build
// has no such job (logged); the main loop then sees status 1.
using JobFactory = std::unique_ptr<Job> (*)(bool postInstall);
std::unique_ptr<Job> make_job(bool postInstall);
} // namespace pravel
