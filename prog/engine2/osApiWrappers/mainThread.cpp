/*
 * Holds process-wide state: which thread is the main one, whether that role is suspended, and the
 * text-input handler. A thread must register before the main-thread test can succeed.
 */
#include "engine2/osApiWrappers/mainThread.h"

#include <atomic>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

namespace
{
std::atomic<bool> main_thread_set{false};
pthread_t main_thread_id{};
std::atomic<bool> main_thread_detached{false};
std::atomic<ime_request_handler_t> ime_handler{nullptr};

// Process start-up: the run-time's random generator starts from the current time, so names made with
// rand() differ between runs.
struct RandomSeed
{
  RandomSeed() { srand((unsigned)time(nullptr)); }
} random_seed;
} // namespace

bool is_main_thread()
{
  return main_thread_set.load(std::memory_order_acquire) &&
         !main_thread_detached.load(std::memory_order_relaxed) &&
         pthread_equal(pthread_self(), main_thread_id);
}

void register_main_thread()
{
  main_thread_id = pthread_self();
  // Stored after the id: this release pairs with the acquire load in is_main_thread, so a thread
  // that sees true also sees the id written above.
  main_thread_set.store(true, std::memory_order_release);
}

void set_main_thread_detached(bool detached)
{
  main_thread_detached.store(detached);
}

void *get_main_window_handle()
{
  return nullptr;
}

void set_ime_request_handler(ime_request_handler_t handler)
{
  ime_handler.store(handler);
}

ime_request_handler_t get_ime_request_handler()
{
  return ime_handler.load();
}
