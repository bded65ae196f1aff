// CPU jobs: a job interface and virtual job managers, each a worker thread that runs the jobs queued
// on it one after another.
//
//   cpujobs::init();
//   int mgr = cpujobs::create_virtual_job_manager(128 << 10, ~0u, "Loader");
//   cpujobs::add_job(mgr, new MyJob);        // released through releaseJob once done
//   ...
//   cpujobs::release_done_jobs();            // owner's thread, from time to time
//   cpujobs::term();
//
// Until init() is called the managers do not exist (is_inited() is false) and only the immediate id
// COREID_IMMEDIATE runs jobs, at once, on the calling thread.
#pragma once

namespace cpujobs
{
class IJob
{
public:
  IJob() = default;
  virtual ~IJob() = default;
  IJob(const IJob &) = delete;
  IJob &operator=(const IJob &) = delete;

  // The work, run on the manager's thread.
  virtual void doJob() = 0;
  // Called once the job is done when it was added with the release flag; a job that owns itself
  // deletes itself here.
  virtual void releaseJob() {}
  // Tag of the job (0 when unused).
  virtual unsigned getJobTag() { return 0; }

  IJob *nextJob = nullptr;  // link of a manager's queue
  bool needRelease = false; // release flag given to add_job
};

// Manager id that runs a job at once on the calling thread.
inline constexpr int COREID_IMMEDIATE = -777;
// Number of virtual manager slots.
inline constexpr int MAX_VIRTUAL_MANAGERS = 16;

// Sets the manager table up; false when it is already set up.
bool init();
// Whether init() has been called (and term() not yet).
bool is_inited();
// Ends every manager: each runs the jobs already queued, then its thread ends (threads are never
// killed, so a job that does not return keeps term() waiting, logged once a second). Then releases
// the done jobs and takes the table down.
void term();

// Queues a job on a manager (appended, or put first with prepend). COREID_IMMEDIATE runs doJob and
// then releaseJob at once and returns true. False when that manager is not running. With the release
// flag the job is released after it has run (see release_done_jobs); without it, a job still queued on
// that manager from an earlier add is waited for first. A null job, a call before init() or an id
// out of range are assertions.
bool add_job(int mgr_id, IJob *job, bool prepend = false, bool need_release = true);

// Starts a virtual manager: a worker thread named name ("JobMgr#%d" when null or empty; at most 31
// bytes), with the stack size (0: default), bound to the processors of the affinity mask (~0u: all).
// priority is the original system's thread priority; kept, not applied. Returns the manager id, or -1
// when no slot is free or the thread cannot start.
int create_virtual_job_manager(int stack_size, unsigned affinity_mask, const char *name = nullptr,
                               int priority = 0);

// Calls releaseJob for every job that has run and was added with the release flag.
void release_done_jobs();
} // namespace cpujobs
