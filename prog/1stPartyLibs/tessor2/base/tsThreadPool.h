// TsThreadPool: owner of fire-and-forget worker threads.
//
// A pool with a limit of 1 or more runs at most that many threads and queues the rest (FIFO); a
// pool with a limit below 1 starts every thread at once. Finished threads are deleted when the
// next thread is added or at shutdown. A thread that cannot be started gets its startFailed() call
// and is deleted at once. Any thread may use a pool: every operation takes its lock.
//
//   TsThreadPool pool(0);
//   pool.add(new MyRequest(url));   // started at once, deleted by the pool when finished
#pragma once

#include <deque>
#include <mutex>
#include <vector>

class TsBetterThread;

// TsThreadPool::shutdown's wait without a time limit.
constexpr int TS_POOL_WAIT_FOREVER = -1;

class TsThreadPool
{
public:
  // limit < 1: unlimited. Otherwise that many slots and a queue.
  explicit TsThreadPool(int limit);
  // shutdown() without a time limit.
  ~TsThreadPool();
  TsThreadPool(const TsThreadPool &) = delete;
  TsThreadPool &operator=(const TsThreadPool &) = delete;

  // Takes ownership of the thread (nullptr: nothing). First deletes the finished threads and moves
  // queued ones into free slots (starting them); then the thread takes the first free slot and is
  // started, or, when all slots of a limited pool are busy, waits at the end of the queue. Every
  // thread whose start failed here gets startFailed() on the calling thread, after the pool's lock
  // is released, and is then deleted.
  void add(TsBetterThread *thread);

  // True while the thread is owned by the pool (in a slot or queued), i.e. not yet deleted.
  bool contains(const TsBetterThread *thread);

  // Sets the stop event of every started thread (also of threads added meanwhile), deletes the
  // queued ones unstarted, then deletes the threads as they finish, logging once a second
  // "Thread \"%s\" is still running" for each one still running. By default it returns only when
  // every thread has ended. With a limit (waitLimitMs >= 0), a thread still running after it is
  // given up: its object is kept alive (and deleted once it finishes, by a later shutdown of any
  // pool) but no longer owned by this pool; such a thread must not reach anything its owner frees
  // after the shutdown. Called on one of the pool's own threads (from a request's callback, say),
  // that thread gets its stop event but is not waited for, since it cannot end while it waits; it
  // stays owned by the pool and is deleted by a later add or shutdown.
  void shutdown(int waitLimitMs = TS_POOL_WAIT_FOREVER);

private:
  // Takes finished threads out of their slots (into `finished`, for deletion after the lock is
  // released) and moves queued threads into free slots, starting them; a queued thread that
  // cannot start goes to `failed`.
  void reapLocked(std::vector<TsBetterThread *> &finished, std::vector<TsBetterThread *> &failed);
  // Starts a thread that has just taken the slot; on failure empties the slot and keeps the
  // thread in `failed`.
  static void startInSlot(TsBetterThread *&slot, std::vector<TsBetterThread *> &failed);

  std::mutex mutex_;
  bool limited_;
  std::vector<TsBetterThread *> slots_; // started threads (running or finished) or nullptr
  std::deque<TsBetterThread *> queue_;  // threads waiting for a slot (limited pools)
};
