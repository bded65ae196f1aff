/*
 * Runs queued jobs one after another on worker threads, each tied to a slot of a fixed table.
 * add_job links a job into a slot's queue and signals its event; the worker pops and runs it, then
 * moves a job with the release flag to the done list, which release_done_jobs or term empties on
 * the calling thread. The global lock is taken before a slot's jobcrit, which guards both lists;
 * the worker itself takes only jobcrit. init must come before managers are created, and term lets
 * the queues drain before it joins the threads.
 */
#include "engine2/osApiWrappers/cpuJobs.h"

#include "engine2/kernel/debug.h"
#include "engine2/osApiWrappers/events.h"
#include "engine2/osApiWrappers/threadUtil.h"
#include "engine2/osApiWrappers/threads.h"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <time.h>
#include <vector>

namespace cpujobs
{
namespace
{
enum MgrState
{
  MGR_FREE = 0,
  MGR_RUNNING = 1,
  MGR_FINISHING = 2,   // runs what is queued, then ends
  MGR_TERMINATING = 3, // ends after the current job
  MGR_ENDED = -1,
};

// Intrusive list linked through IJob::nextJob, so a job can be in one queue at a time. It has no
// lock of its own and does not own the jobs.
struct JobQueue
{
  IJob *head = nullptr;
  IJob *tail = nullptr;

  bool isInQueue(const IJob *j) const
  {
    for (const IJob *cur = head; cur; cur = cur->nextJob)
      if (cur == j) return true;
    return false;
  }
  void push(IJob *j, bool front)
  {
    j->nextJob = nullptr;
    if (!head)
      head = tail = j;
    else if (front)
    {
      // Prepended jobs run in reverse order of adding: with A queued, prepending B and then C
      // gives C, B, A.
      j->nextJob = head;
      head = j;
    }
    else
    {
      tail->nextJob = j;
      tail = j;
    }
  }
  IJob *pop()
  {
    IJob *j = head;
    if (!j) return nullptr;
    head = j->nextJob;
    if (!head) tail = nullptr;
    // Unlinked before it is handed out, so the job can be queued again or deleted without touching
    // this list.
    j->nextJob = nullptr;
    return j;
  }
};

struct JobMgrCtx
{
  JobQueue queue;
  JobQueue doneJobs;
  std::mutex jobcrit;
  os_event_t wakeUp;
  // Atomic because the worker reads it without the global lock.
  std::atomic<int> state{MGR_FREE};
  pthread_t worker{};
  bool hasWorker = false;
  int stackSize = 0;
  char name[32] = {};

  void init(int stack_size, const char *mgr_name, int index)
  {
    stackSize = stack_size;
    if (mgr_name && *mgr_name)
      snprintf(name, sizeof(name), "%s", mgr_name);
    else
      snprintf(name, sizeof(name), "JobMgr#%d", index);
    os_event_create(&wakeUp, name);
    queue = JobQueue{};
    doneJobs = JobQueue{};
  }

  void addJob(IJob *j, bool prepend, bool need_release)
  {
    std::lock_guard<std::mutex> lock(jobcrit);
    // Pushing a linked job again would overwrite its nextJob and cut off the jobs behind it.
    G_ASSERTF(!queue.isInQueue(j), "!job.isInQueue(j)");
    G_ASSERTF(!doneJobs.isInQueue(j), "!doneJobs.isInQueue(j)");
    j->needRelease = need_release;
    queue.push(j, prepend);
  }

  bool queued(const IJob *j)
  {
    std::lock_guard<std::mutex> lock(jobcrit);
    return queue.isInQueue(j);
  }
};

struct CpuJobsData
{
  // Recursive, because releaseJob is called with it held and may itself call add_job on the same
  // thread.
  std::recursive_mutex lock; // the global jobs lock: the table and the manager states
  bool inited = false;
  JobMgrCtx ctx[MAX_VIRTUAL_MANAGERS];
};

CpuJobsData &data()
{
  static CpuJobsData d;
  return d;
}

void *worker_thread_proc(void *arg)
{
  JobMgrCtx *ctx = static_cast<JobMgrCtx *>(arg);
  char sys_name[16];
  // Linux limits a thread name to 15 characters plus the terminator and rejects a longer one, so
  // the name is cut here; the log keeps the longer form.
  snprintf(sys_name, sizeof(sys_name), "%.15s", ctx->name);
  pthread_setname_np(pthread_self(), sys_name);
  set_thread_log_name(ctx->name);
  apply_fp_exceptions_mode();
  for (;;)
  {
    os_event_wait(&ctx->wakeUp, OS_WAIT_INFINITE);
    for (;;)
    {
      if (ctx->state.load() == MGR_TERMINATING) break;
      IJob *job;
      {
        std::lock_guard<std::mutex> lock(ctx->jobcrit);
        job = ctx->queue.pop();
      }
      if (!job) break;
      touch_stack(ctx->stackSize);
      // Read before the job runs: without the flag the job stays with the caller, who may reuse or
      // destroy it once doJob is over, so it is not touched afterwards.
      bool release = job->needRelease;
      run_thread_body(ctx->name, [](void *j) { static_cast<IJob *>(j)->doJob(); }, job);
      if (release)
      {
        std::lock_guard<std::mutex> lock(ctx->jobcrit);
        ctx->doneJobs.push(job, false);
      }
    }
    int st = ctx->state.load();
    if (st == MGR_TERMINATING) break;
    if (st == MGR_FINISHING)
    {
      std::lock_guard<std::mutex> lock(ctx->jobcrit);
      // Checked again under the lock, since a job may have been added between the last empty pop
      // and the change to MGR_FINISHING. In that case the thread goes round once more instead of
      // leaving it behind.
      if (!ctx->queue.head) break;
    }
  }
  set_thread_log_name(nullptr);
  // Not MGR_FREE: the slot must not be reused until term has joined this thread and released its
  // jobs.
  ctx->state = MGR_ENDED;
  return nullptr;
}

void release_jobs_of(JobMgrCtx &ctx)
{
  JobQueue done;
  {
    std::lock_guard<std::mutex> lock(ctx.jobcrit);
    // Copying head and tail takes over the whole list at once, so the worker is held up only
    // briefly.
    done = ctx.doneJobs;
    ctx.doneJobs = JobQueue{};
  }
  // Outside the lock: releaseJob may delete the job or queue new work.
  while (IJob *j = done.pop()) j->releaseJob();
}
} // namespace

bool init()
{
  CpuJobsData &d = data();
  std::lock_guard<std::recursive_mutex> lock(d.lock);
  if (d.inited) return false;
  d.inited = true;
  return true;
}

bool is_inited()
{
  CpuJobsData &d = data();
  std::lock_guard<std::recursive_mutex> lock(d.lock);
  return d.inited;
}

void term()
{
  CpuJobsData &d = data();
  std::vector<JobMgrCtx *> ending;
  {
    std::lock_guard<std::recursive_mutex> lock(d.lock);
    if (!d.inited) return;
    for (JobMgrCtx &ctx : d.ctx)
    {
      if (!ctx.hasWorker) continue;
      // From here add_job refuses new work for this manager, while the jobs already queued still
      // run.
      if (ctx.state.load() == MGR_RUNNING) ctx.state = MGR_FINISHING;
      os_event_set(&ctx.wakeUp);
      ending.push_back(&ctx);
    }
  }
  // Waited for without the global lock, so that a running job may still call add_job (it is refused).
  for (JobMgrCtx *ctx : ending)
  {
    for (;;)
    {
      timespec deadline;
      clock_gettime(CLOCK_REALTIME, &deadline);
      // The deadline is an absolute time, so it is computed afresh for each one-second try.
      deadline.tv_sec += 1;
      if (pthread_timedjoin_np(ctx->worker, nullptr, &deadline) == 0) break;
      logdbg("Job manager \"%s\" is still running", ctx->name);
    }
  }
  std::lock_guard<std::recursive_mutex> lock(d.lock);
  for (JobMgrCtx *ctx : ending)
  {
    ctx->hasWorker = false;
    release_jobs_of(*ctx);
    os_event_destroy(&ctx->wakeUp);
    ctx->state = MGR_FREE;
  }
  // Cleared last: while the threads are waited for, add_job from a running job fails on the
  // manager's state and does not trip the assertion on inited.
  d.inited = false;
}

bool add_job(int mgr_id, IJob *job, bool prepend, bool need_release)
{
  G_ASSERTF(job != nullptr, "job!=NULL");
  if (!job) return false;
  // Handled before the table is looked at, so it works without init. releaseJob is called here
  // whatever need_release says.
  if (mgr_id == COREID_IMMEDIATE)
  {
    job->doJob();
    job->releaseJob();
    return true;
  }
  CpuJobsData &d = data();
  std::lock_guard<std::recursive_mutex> lock(d.lock);
  G_ASSERTF(d.inited, "cpujobs_data.isInited()");
  G_ASSERTF(mgr_id >= 0 && mgr_id < MAX_VIRTUAL_MANAGERS,
            "core_or_vmgr_id>=0 && core_or_vmgr_id<cpujobs_data.ctxCount");
  if (!d.inited || mgr_id < 0 || mgr_id >= MAX_VIRTUAL_MANAGERS) return false;
  JobMgrCtx &ctx = d.ctx[mgr_id];
  // On refusal neither doJob nor releaseJob is called, so the job remains the caller's to dispose
  // of.
  if (ctx.state.load() != MGR_RUNNING) return false;
  // A job the caller keeps may be added again: wait until the manager has taken it off its queue.
  if (!need_release)
    while (ctx.queued(job)) sleep_msec(0);
  ctx.addJob(job, prepend, need_release);
  os_event_set(&ctx.wakeUp);
  return true;
}

int create_virtual_job_manager(int stack_size, unsigned affinity_mask, const char *name, int priority)
{
  (void)priority;
  CpuJobsData &d = data();
  std::lock_guard<std::recursive_mutex> lock(d.lock);
  if (!d.inited) return -1;
  for (int i = 0; i < MAX_VIRTUAL_MANAGERS; i++)
  {
    JobMgrCtx &ctx = d.ctx[i];
    if (ctx.state.load() != MGR_FREE) continue;
    ctx.init(stack_size, name, i);
    ctx.state = MGR_RUNNING;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack_size > 0)
      pthread_attr_setstacksize(
          &attr, size_t(stack_size < TaThread::MIN_STACK_SIZE ? TaThread::MIN_STACK_SIZE : stack_size));
    int rc = pthread_create(&ctx.worker, &attr, worker_thread_proc, &ctx);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
      os_event_destroy(&ctx.wakeUp);
      ctx.state = MGR_FREE;
      return -1;
    }
    // Set only once the thread exists, as term joins just the slots that have this flag.
    ctx.hasWorker = true;
    if (affinity_mask != ~0u)
    {
      cpu_set_t set;
      CPU_ZERO(&set);
      // Bit n stands for processor n: a mask of 0x5 binds the thread to processors 0 and 2.
      for (int cpu = 0; cpu < 32; cpu++)
        if (affinity_mask & (1u << cpu)) CPU_SET(cpu, &set);
      pthread_setaffinity_np(ctx.worker, sizeof(set), &set);
    }
    return i;
  }
  return -1;
}

void release_done_jobs()
{
  CpuJobsData &d = data();
  std::lock_guard<std::recursive_mutex> lock(d.lock);
  // Managers that are finishing are left to term, which releases their done jobs after the join.
  for (JobMgrCtx &ctx : d.ctx)
    if (ctx.state.load() == MGR_RUNNING) release_jobs_of(ctx);
}
} // namespace cpujobs
