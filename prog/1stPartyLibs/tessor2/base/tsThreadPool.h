// TsThreadPool: owner of fire-and-forget worker threads.
//
// A pool with a limit of 1 or more runs at most that many threads and queues the rest (FIFO); a
// pool with a limit below 1 starts every thread at once. Finished threads are deleted when the
// next thread is added or at shutdown. Any thread may use a pool: every operation takes its lock.
//
//   TsThreadPool pool(0);
//   pool.add(new MyRequest(url));   // started at once, deleted by the pool when finished
#pragma once

#include <deque>
#include <mutex>
#include <vector>

class TsBetterThread;

// How long TsThreadPool::shutdown waits for running threads by default.
constexpr int TS_POOL_SHUTDOWN_WAIT_MS = 10000;

class TsThreadPool
{
public:
  // limit < 1: unlimited. Otherwise that many slots and a queue.
  explicit TsThreadPool(int limit);
  // shutdown().
  ~TsThreadPool();
  TsThreadPool(const TsThreadPool &) = delete;
  TsThreadPool &operator=(const TsThreadPool &) = delete;

  // Takes ownership of the thread (nullptr: nothing). First deletes the finished threads and moves
  // queued ones into free slots (starting them); then the thread takes the first free slot and is
  // started, or, when all slots of a limited pool are busy, waits at the end of the queue.
  void add(TsBetterThread *thread);

  // True while the thread is owned by the pool (in a slot or queued), i.e. not yet deleted.
  bool contains(const TsBetterThread *thread);

  // Sets the stop event of every started thread, deletes the queued ones unstarted, then deletes
  // the threads as they finish. A thread still running after waitLimitMs is given up: its object
  // is kept alive (and deleted once it finishes, by a later shutdown of any pool) but no longer
  // owned by this pool. The wait is logged once a second: "Thread \"%s\" is still running".
  void shutdown(int waitLimitMs = TS_POOL_SHUTDOWN_WAIT_MS);

private:
  // Takes finished threads out of their slots (into `finished`, for deletion after the lock is
  // released) and moves queued threads into free slots, starting them.
  void reapLocked(std::vector<TsBetterThread *> &finished);

  std::mutex mutex_;
  bool limited_;
  std::vector<TsBetterThread *> slots_; // started threads (running or finished) or nullptr
  std::deque<TsBetterThread *> queue_;  // threads waiting for a slot (limited pools)
};
