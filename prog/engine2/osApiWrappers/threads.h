// TaThread: the engine's light thread object (name, stack size, priority) kept in a process-wide list
// of running threads.
//
//   class Sender final : public TaThread {
//   public:
//     Sender() : TaThread("HttpJob", 64 << 10) {}
//     void execute() override { send(); delete this; }   // may delete itself as its last act
//   };
//   (new Sender)->start();
//
// The thread runs detached: nothing joins it. An object deleted from another thread while its thread
// still runs waits for execute() to return first (threads are never killed).
#pragma once

#include <atomic>

class TaThread
{
public:
  // Longest name kept, in bytes (longer names are cut).
  static constexpr int MAX_NAME_LEN = 31;
  // Smallest stack a thread is given. Sizes below it are raised to it: they are reservations sized
  // for another system, too small here for name lookups and TLS.
  static constexpr int MIN_STACK_SIZE = 256 << 10;

  // name: null gives "TaThread". stack_size: bytes, 0 for the system default. priority: the
  // original system's thread priority; kept, not applied (threads here share the process priority).
  explicit TaThread(const char *name = nullptr, int stack_size = 0, int priority = 0);
  // terminate().
  virtual ~TaThread();

  TaThread(const TaThread &) = delete;
  TaThread &operator=(const TaThread &) = delete;

  // The thread body.
  virtual void execute() = 0;

  // Starts the thread (in the thread list while it runs). False when it was started already (state
  // above 0) or no thread could be created (the object then stays not running).
  bool start();

  // Ends the object's tie to its thread: marks it terminating, takes it out of the thread list and
  // returns the state to 0. Called from another thread while the body runs, it first waits until the
  // body has returned (logging once a second while it waits); called from the body itself it does not
  // wait. Nothing when the state is 0.
  void terminate();

  // True once terminate() was asked for; bodies may poll it.
  bool isTerminating() const { return terminating.load() != 0; }
  bool isThreadStarted() const { return state.load() > 0; }
  bool isThreadRunning() const { return state.load() == 1; }
  int getState() const { return state.load(); }
  const char *getName() const { return name; }
  int getStackSize() const { return stackSize; }
  int getPriority() const { return priority; }

protected:
  static void *threadProc(void *arg);
  // Forgets the thread's log name and, when the object of that run is still in the thread list (the
  // body may have deleted it, and a new object may even have taken its address), changes its state
  // from 1 to 2.
  static void markFinished(TaThread *t, unsigned long long run);
  // Names the calling thread after the object for the system and the engine log.
  void setThreadName();

  std::atomic<int> state{0}; // 0 not running, 1 running, 2 finished
  int stackSize;
  int priority;
  char name[MAX_NAME_LEN + 1];
  TaThread *nextThread = nullptr; // link of the thread list
  std::atomic<int> terminating{0};
  unsigned long long runSerial = 0; // tells the runs of all objects apart

  friend void push_thread_to_list(TaThread *t);
  friend bool remove_thread_from_list(TaThread *t);
  friend bool is_thread_in_list(const TaThread *t);
};

// Appends the thread to the list of running threads (under the list's spin lock).
void push_thread_to_list(TaThread *t);
// Unlinks the thread from the list; false when it was not in it.
bool remove_thread_from_list(TaThread *t);
// True when the thread object is in the list.
bool is_thread_in_list(const TaThread *t);

// Writes a fill word over half of the given stack size on the calling thread's stack, so that the
// pages are present before the body runs.
void touch_stack(int size);
